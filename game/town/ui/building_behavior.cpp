/*
 * Draws one building's plot and plays the animation of its own purchases. The number of steps
 * bought is not stored here: Step asks BuildingController each time, and Redraw turns the answer
 * into a picture and lit stars. While the view is enabled it listens to OnUpgradeCompleted; its
 * own purchase lights the star at once and starts a routine that changes the picture 0.4 s later.
 * SetZone has to come first, because without a zone the step reads as 0 and purchases are ignored.
 */
#include "game/town/ui/building_behavior.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/particles.h"
#include "engine/ui/widgets.h"
#include "game/town/building_controller.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::tween::TweenManager;

namespace {
constexpr float kStarSize = 46;
constexpr float kStarGap = 6;
constexpr const char* kStarOn = "⭐";
constexpr const char* kStarOff = "⭐";  // dimmed: the outline star has no colour picture
// Both star constants hold the same glyph, so this tint against plain white is the whole
// difference between a bought step and an open one.
const engine::Color kStarOffTint{0.45f, 0.4f, 0.35f, 0.35f};
}  // namespace

// Leaves the zone unset, so the plot shows no bought steps until SetZone is called. The upgrades
// are copied into the view, and the number of star nodes is fixed here.
BuildingBehavior* BuildingBehavior::Create(engine::Node* parent, const BuildingData& building, engine::Vec2 size) {
    engine::Node* plot = CreatePanel("Building " + building.buildingId, parent, engine::Color::FromRgb(0xF7E9CC, 0.94f),
                                     36, 12);
    RectTransform::Of(plot)->SetSize(size);
    plot->GetComponent<Image>()->raycastTarget = false;
    auto* view = plot->AddComponent<BuildingBehavior>();
    view->buildingId = building.buildingId;
    view->buildingName = building.buildingName.empty() ? building.buildingId : building.buildingName;
    view->defaultSprite = building.defaultSprite;
    view->upgrades = building.upgrades;

    // The picture takes what the name and the stars leave of the plot.
    const float pictureSide = std::max(0.0f, std::min(size.x - 40, size.y - 150));
    // A plot of 300 by 400 gives min(260, 250) = 250 for the side; a plot too small for the
    // margins gives 0 instead of a negative size.
    view->picture = CreateEmoji("Picture", plot, view->defaultSprite);
    RectTransform::Of(view->picture->node())->Anchor({0.5f, 0}, {0, 14}, {pictureSide, pictureSide});
    // A soft glow over the picture that flashes when the new picture appears.
    engine::Node* flash = CreatePanel("Upgrade Flash", view->picture->node(), flashColor);
    // The glow is inset by 8% on each side: a picture of 250 leaves 20 all round and a circle 210
    // across.
    RectTransform::Of(flash)->Stretch(pictureSide * 0.08f, pictureSide * 0.08f, pictureSide * 0.08f, pictureSide * 0.08f);
    view->flash = flash->GetComponent<Image>();
    view->flash->shape = Image::Shape::Circle;
    view->flash->raycastTarget = false;
    // Invisible until Flash sets the whole colour again, so a flashColor handed over after this
    // point still takes effect.
    view->flash->color.a = 0;
    view->burstLayer = CreateUINode("Burst Layer", view->picture->node());
    RectTransform::Of(view->burstLayer)->Stretch();

    view->nameText = CreateText("Name", plot, view->buildingName, 40, Theme::Ink, true);
    RectTransform::Of(view->nameText->node())->Anchor({0.5f, 1}, {0, -64}, {size.x - 24, 58});
    view->stars = CreateUINode("Stars", plot);
    RectTransform::Of(view->stars)->Anchor({0.5f, 1}, {0, -14}, {size.x - 24, kStarSize});
    const int n = static_cast<int>(view->upgrades.size());
    // Three stars take 3 * 46 + 2 * 6 = 150. The max keeps the gap term at 0 when there are no
    // upgrades, where n - 1 would be negative.
    const float width = n * kStarSize + std::max(0, n - 1) * kStarGap;
    for (int i = 0; i < n; ++i) {
        auto* star = CreateEmoji("Star " + std::to_string(i + 1), view->stars, kStarOff);
        // Positions are star centres measured from the middle of the row: for three stars -75 + 23
        // = -52, then 0, then 52.
        RectTransform::Of(star->node())->Anchor({0.5f, 0.5f}, {-width / 2 + kStarSize / 2 + i * (kStarSize + kStarGap), 0},
                                                {kStarSize, kStarSize});
    }
    return view;
}

// Packs the view's own fields into a BuildingData, so that Step and SpriteFor can also work for a
// building its zone does not list.
BuildingData BuildingBehavior::AsData() const {
    BuildingData d;
    d.buildingId = buildingId;
    d.buildingName = buildingName;
    d.defaultSprite = defaultSprite;
    d.upgrades = upgrades;
    return d;
}

// Keeps the pointer and not a copy, so the zone data must outlive this view or be replaced by
// another call.
void BuildingBehavior::SetZone(const ZoneData* zone) {
    zone_ = zone;
    Redraw();
}

// The zone's own entry for the building goes first; the view's copy serves when the zone has none
// under this id.
int32_t BuildingBehavior::Step() const {
    if (!zone_) return 0;
    if (const BuildingData* b = zone_->GetBuilding(buildingId)) return BuildingController::GetBuildingStep(*zone_, *b);
    return BuildingController::GetBuildingStep(*zone_, AsData());
}

// The step is a count and the upgrades are indexed from 0, so step 2 shows upgrades[1]. A step
// above MaxUpgrades is held at the last picture: with three upgrades, step 5 shows upgrades[2].
std::string BuildingBehavior::SpriteFor(const BuildingData& building, int32_t step) {
    if (step <= 0 || building.upgrades.empty()) return building.defaultSprite;
    const size_t last = static_cast<size_t>(std::min<int32_t>(step, building.MaxUpgrades())) - 1;
    return building.upgrades[last].upgradedSprite;
}

std::string BuildingBehavior::CurrentSprite() const { return SpriteFor(AsData(), Step()); }

// Changes the picture and the stars together and at once; a caller that wants the old picture to
// stay has to put it back. At step 2 the stars with index 0 and 1 are lit. Each part is skipped
// while its pointer is still null.
void BuildingBehavior::Redraw() {
    if (picture) picture->emoji = CurrentSprite();
    if (!stars) return;
    const int32_t step = Step();
    for (size_t i = 0; i < stars->childCount(); ++i)
        if (auto* img = stars->GetChild(i)->GetComponent<Image>()) {
            const bool on = static_cast<int32_t>(i) < step;
            img->emoji = on ? kStarOn : kStarOff;
            img->emojiTint = on ? engine::Color{1, 1, 1, 1} : kStarOffTint;
        }
}

void BuildingBehavior::OnEnable() {
    upgraded_ = BuildingController::OnUpgradeCompleted.Subscribe(
        [this](const ZoneData& zone, const std::string& id, int32_t) { OnUpgradeCompleted(zone, id); });
    // Catches up with purchases made while the view was disabled, whose events it did not receive.
    Redraw();
}

// The subscription holds a bare this, so it must go before the view does. A sequence cut off here
// can leave the old picture in place; the Redraw in OnEnable corrects that.
void BuildingBehavior::OnDisable() {
    BuildingController::OnUpgradeCompleted.Unsubscribe(upgraded_);
    upgraded_ = {};
    CancelSequence();
}

// Stopping the routine does not end the bounce and the flash, which run as tweens of their own, so
// they are killed by target. Alpha and scale are then reset, as a tween killed halfway would leave
// the picture enlarged or the glow visible.
void BuildingBehavior::CancelSequence() {
    sequence_.Stop();
    sequence_ = {};
    if (flash) {
        TweenManager::Instance().Kill(flash);
        flash->color.a = 0;
    }
    if (picture) {
        TweenManager::Instance().Kill(picture);
        if (auto* rt = RectTransform::Of(picture->node())) rt->localScale = {1, 1};
    }
}

void BuildingBehavior::OnUpgradeCompleted(const ZoneData& zone, const std::string& id) {
    // Zones are matched by id and not by address, so the event may carry another object for the
    // same zone.
    if (!zone_ || zone.zoneId != zone_->zoneId) return;
    if (id != buildingId) {
        Redraw();
        return;
    }
    // A second purchase during the animation starts it afresh. If the first had not yet changed
    // the picture, the picture goes straight to the newest step.
    CancelSequence();
    // The stars count the purchase at once; the picture waits for the hammer.
    if (stars) {
        // Redraw changes the picture too, so the old one is remembered and put back until the
        // routine reaches its own Redraw.
        const std::string before = picture ? picture->emoji : std::string();
        Redraw();
        if (picture) picture->emoji = before;
    }
    sequence_ = StartRoutine(UpgradeSequence());
}

// The burst and the sound come at 0.1 s, the new picture at 0.4 s. Redraw reads the step at that
// moment. The routine does not wait for the bounce and the flash, so it ends while both are still
// playing.
engine::Routine BuildingBehavior::UpgradeSequence() {
    co_await engine::WaitSeconds(BOUNCE_TO_PARTICLE_DELAY);
    PlayBurst();
    engine::Audio::Instance().Play(HAMMER_SOUND);
    co_await engine::WaitSeconds(PARTICLE_TO_SPRITE_DELAY);
    Redraw();
    Bounce();
    Flash();
}

engine::Vec2 BuildingBehavior::BurstScale() const {
    auto* rt = picture ? RectTransform::Of(picture->node()) : nullptr;
    if (!rt) return {1, 1};
    // The picture's own size (the emoji fills the smaller side) against its rectangle on screen.
    const float own = std::min(rt->sizeDelta.x, rt->sizeDelta.y) * picture->emojiScale;
    const engine::Rect& r = rt->worldRect();
    // Written as !(own > 0) because a comparison with NaN is false, so NaN is caught along with
    // zero and negative sizes before the division.
    if (!(own > 0) || !std::isfinite(own)) return {1, 1};
    // A picture of own size 250 drawn 375 wide and 250 high gives {1.5, 1}.
    const engine::Vec2 s{r.w / own, r.h / own};
    if (!(s.x > 0) || !(s.y > 0) || !std::isfinite(s.x) || !std::isfinite(s.y)) return {1, 1};
    return s;
}

void BuildingBehavior::PlayBurst() {
    auto* rt = picture ? RectTransform::Of(picture->node()) : nullptr;
    auto* layer = RectTransform::Of(burstLayer);
    if (!rt || !layer) return;
    // Worked out anew for each burst, since the picture's rectangle on screen can change between
    // purchases, and set before the particles start in this layer.
    layer->localScale = BurstScale();
    Particles::Instance().Play(UPGRADE_PARTICLE, rt->worldRect().Center(), burstLayer);
}

void BuildingBehavior::Bounce() {
    auto* rt = picture ? RectTransform::Of(picture->node()) : nullptr;
    if (!rt) return;
    auto& tweens = TweenManager::Instance();
    tweens.Kill(picture);
    // A bounce that was killed halfway must not leave its scale behind.
    rt->localScale = {1, 1};
    tweens
        .To([] { return 0.0f; },
            [rt](float t) {
                // Half a sine wave: t = 0 gives 1, t = 0.5 gives the peak of 1.15, and t = 1 comes
                // back to 1. The float sine of pi is not exactly 0, so OnComplete sets the scale
                // to exactly 1.
                const float s = 1 + (BOUNCE_PEAK - 1) * std::sin(std::numbers::pi_v<float> * t);
                rt->localScale = {s, s};
            },
            1.0f, BOUNCE_DURATION)
        .SetTarget(picture)
        .SetLink(LifeToken())
        .OnComplete([rt] { rt->localScale = {1, 1}; });
}

// Jumps to the full flash colour, then fades alpha alone to 0. The tween reads its start from the
// image, so the fade begins at whatever alpha flashColor has, 0.6 by default.
void BuildingBehavior::Flash() {
    if (!flash) return;
    auto& tweens = TweenManager::Instance();
    tweens.Kill(flash);
    flash->color = flashColor;
    Image* img = flash;
    tweens.To([img] { return img->color.a; }, [img](float a) { img->color.a = a; }, 0.0f, SPRITE_SWAP_FLASH_FADE_DURATION)
        .SetTarget(flash)
        .SetLink(LifeToken());
}

}  // namespace game
