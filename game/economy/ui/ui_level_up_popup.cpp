/*
 * Queues gained levels, shows them one at a time and pays each one as its popup closes. OnLevelUp
 * stores the level in pending_ and asks for a turn unless one is already asked for or running.
 * ShowNextInQueue then takes the oldest level, builds its reward grid and shows the page, and
 * OnShow plays the opening. A tap leads through Close and OnHide to FinishClosing, which pays,
 * clears the grid and calls ShowNextInQueue again, until pending_ is empty and EndTurn gives the
 * turn back. The tweens are made with the page as target, so Kill(this) stops whatever animation
 * is running before another begins.
 */
#include "game/economy/ui/ui_level_up_popup.h"

#include <algorithm>
#include <set>

#include "engine/automation/automation_state.h"
#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/grid_layout_group.h"
#include "engine/ui/particles.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/economy/currency_reward.h"
#include "game/economy/energy_reward.h"
#include "game/economy/experience_controller.h"
#include "game/economy/reward_bundle.h"
#include "game/economy/ui/reward_fly_controller.h"
#include "game/economy/ui/ui_header.h"
#include "game/economy/ui/ui_reward_preview_item.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/pages/popup_frame.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::tween::Ease;
using engine::tween::TweenManager;

namespace {

constexpr float kPanelWidth = 1000;
constexpr float kGridTop = 640;
constexpr float kGridSpacing = 20;
constexpr float kHintHeight = 180;

void Play(const char* key) { engine::Audio::Instance().Play(key); }

// Finds the group or adds one, so repeated calls for a node give the same group. The fades rely on
// this to reach a node's alpha without keeping a pointer to its group.
CanvasGroup* GroupOf(engine::Node* node) {
    auto* group = node->GetComponent<CanvasGroup>();
    return group ? group : node->AddComponent<CanvasGroup>();
}

// Nothing on the popup but the dim background takes a tap, so a tap anywhere closes it.
void LetTapsThrough(engine::Node* node) {
    // Reaches only graphics that exist at the time of the call. Create therefore calls it after
    // the panel is filled, and BuildGrid calls it again for each new item.
    for (auto* graphic : node->GetComponentsInChildren<Graphic>(true)) graphic->raycastTarget = false;
}

// Uniform, or along y only.
engine::tween::TweenBuilder ScaleTo(UIPage* page, RectTransform* rt, float to, float duration, float delay, Ease ease,
                                    bool verticalOnly = false) {
    // With verticalOnly the current x is read and written back at each step, so the width stays as
    // it is while y moves. The page as target lets Kill(page) stop the tween; the link ties it to
    // the life of rt itself.
    return TweenManager::Instance()
        .To([rt, verticalOnly] { return verticalOnly ? rt->localScale.y : rt->localScale.x; },
            [rt, verticalOnly](float s) { rt->localScale = verticalOnly ? engine::Vec2{rt->localScale.x, s} : engine::Vec2{s, s}; }, to,
            duration)
        .SetDelay(delay)
        .SetEase(ease)
        .SetUnscaled()
        .SetTarget(page)
        .SetLink(rt->LifeToken());  // items go before the page does
}

// Takes a pointer to a UIHeader member, so one function serves both the coins and the energy
// counter. It gives null when there is no header or its counter is gone; the caller then leaves
// out the cloud, while the payment goes on.
CounterWidget* HeaderCounter(CounterWidget* UIHeader::*counter) {
    if (!UIController::HasPage<UIHeader>()) return nullptr;
    auto* header = UIController::GetPage<UIHeader>();
    CounterWidget* widget = header ? header->*counter : nullptr;
    return widget && !widget->IsDestroyed() ? widget : nullptr;
}

}  // namespace

// Builds the nodes once; the level number, the grid's columns and the heights of grid and panel
// are set later for each level. Vertical offsets grow downwards: the ribbon at -70 sticks out
// above the panel's top edge.
UILevelUpPopup* UILevelUpPopup::Create(engine::Node* parent) {
    PopupFrame frame = PopupFrame::Build(parent, "Level Up", "", {kPanelWidth, 1000}, Theme::Shade);
    engine::Node* root = frame.root;
    auto* page = root->AddComponent<UILevelUpPopup>();
    page->surface()->sortingOrder = 120;
    page->backgroundImage = frame.background;
    page->panelRectTransform = frame.panel;
    page->panel_ = frame.panel->node();
    page->panelGroup_ = GroupOf(page->panel_);
    engine::Node* panel = page->panel_;
    // The whole popup closes on a tap; there is no close button and the panel keeps no taps.
    engine::Node::Destroy(frame.closeButton->node());
    engine::Node::Destroy(frame.title->node());
    // Only the component is removed; the panel node stays in use.
    if (auto* keep = panel->GetComponent<TapReceiver>()) engine::Node::Destroy(keep);

    // The ribbon across the top edge, with the title.
    engine::Node* ribbon = CreatePanel("Header", panel, Theme::Go, 44, 14);
    RectTransform::Of(ribbon)->Anchor({0.5f, 0}, {0, -70}, {720, 150});
    if (auto* img = ribbon->GetComponent<Image>()) {
        img->hasGradient = true;
        img->gradientBottom = Theme::GoDark;
        img->outlineThickness = 6;
        img->outlineColor = Theme::Cream;
    }
    auto* title = CreateText("Title", ribbon, TITLE_TEXT, 80, engine::Color{1, 1, 1, 1}, true);
    RectTransform::Of(title->node())->Stretch(20, 10, 20, 14);
    page->headerImage = RectTransform::Of(ribbon);
    GroupOf(ribbon);

    // The new level in a star on a soft glow.
    engine::Node* glow = CreatePanel("Level Back", panel, engine::Color::FromRgb(0xFFE98A, 0.8f));
    glow->GetComponent<Image>()->shape = Image::Shape::Circle;
    RectTransform::Of(glow)->Anchor({0.5f, 0}, {0, 110}, {380, 380});
    page->levelBackImage = RectTransform::Of(glow);
    GroupOf(glow);
    engine::Node* badge = CreateUINode("Level Badge", panel);
    RectTransform::Of(badge)->Anchor({0.5f, 0}, {0, 130}, {340, 340});
    page->levelBadge = RectTransform::Of(badge);
    // Read before any animation moves the badge. PlayOpening starts 80 away from this value and
    // tweens back to it; taking the position anew at each opening could pick up one from the
    // middle of a tween.
    page->badgeRestY_ = page->levelBadge->anchoredPosition.y;
    GroupOf(badge);
    auto* star = CreateEmoji("Star", badge, "⭐");
    RectTransform::Of(star->node())->Stretch();
    page->levelText = CreateText("Level", badge, "", 104, Theme::Ink, true);
    RectTransform::Of(page->levelText->node())->Stretch(70, 110, 70, 70);

    auto* caption = CreateText("Rewards Caption", panel, "Your rewards", 48, Theme::InkSoft, true);
    RectTransform::Of(caption->node())->Anchor({0.5f, 0}, {0, 530}, {800, 80});

    page->gridNode_ = CreateUINode("Rewards", panel);
    // The height is only a start value: BuildGrid sets the size again from the number of rows and
    // columns.
    RectTransform::Of(page->gridNode_)->Anchor({0.5f, 0}, {0, kGridTop}, {kPanelWidth - 60, kLargeCell.y});
    page->grid = page->gridNode_->AddComponent<GridLayoutGroup>();
    page->grid->cellSize = kLargeCell;
    page->grid->spacing = {kGridSpacing, kGridSpacing};
    page->grid->childAlignment = ChildAlignment::UpperCenter;
    page->grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;

    page->hintText = CreateText("Hint", panel, HINT_TEXT, 46, Theme::InkSoft);
    RectTransform::Of(page->hintText->node())->Anchor({0.5f, 1}, {0, -50}, {700, 70});
    GroupOf(page->hintText->node());

    LetTapsThrough(panel);
    // Listening from the start, so no level gained while the page waits to be shown is missed.
    page->levelUpListener_ =
        ExperienceController::OnLevelUp.Subscribe([page](int32_t level, const RewardBundle*) { page->OnLevelUp(level); });
    // The first page made stays the instance and a later one does not replace it. OnDestroy clears
    // the pointer only if it is its own.
    if (!instance_) instance_ = page;
    return page;
}

void UILevelUpPopup::Init() {
    // A second call would subscribe the tap again and could read the dim's alpha after an
    // animation has changed it. fadeIntensity has to be taken before PlayOpening first sets that
    // alpha to 0.
    if (initialized_) return;
    initialized_ = true;
    fadeIntensity = backgroundImage->color.a;
    if (auto* tap = backgroundImage->node()->GetComponent<TapReceiver>()) tap->onTap.Subscribe([this] { Close(); });
}

// alive_ turns false before the turn is ended, so a turn still waiting in the queue sees that the
// page is gone. If the turn is already running, EndTurn releases it here; if it was only asked
// for, there is no release function yet and the queued callback gives it back.
void UILevelUpPopup::OnDestroy() {
    // The page controller must not count a popup that is gone as open.
    if (IsPageDisplayed()) NotifyClosed();
    ExperienceController::OnLevelUp.Unsubscribe(levelUpListener_);
    levelUpListener_ = {};
    *alive_ = false;
    // What was not shown stays owed in the experience rules and is paid at the next start.
    pending_.clear();
    EndTurn();
    if (instance_ == this) instance_ = nullptr;
}

void UILevelUpPopup::OnUnload() {
    // This also stops the delayed FinishClosing of a popup that was just closing, so that level is
    // not paid from here. As that call would have reset closing_, the flag is reset by hand.
    TweenManager::Instance().Kill(this);
    closing_ = false;
    ClearGrid();
    shownLevel_ = 0;
    pending_.clear();
    // A turn only asked for still comes, finds nothing and ends itself.
    if (releaseQueueTurn_) EndTurn();
}

// Three levels gained in a row make one request: the first sets hasTurn_, the other two only join
// pending_ and are shown when the one before them closes.
void UILevelUpPopup::OnLevelUp(int32_t level) {
    pending_.push_back(level);
    if (hasTurn_) return;  // shown in the turn already asked for or running
    // Set before anything is shown, because ShowNextInQueue may end the turn at once and EndTurn
    // clears the flag; setting it afterwards would leave it true with no turn.
    hasTurn_ = true;
    if (!UIQueueController::instance) {
        // Nothing to wait behind.
        ShowNextInQueue();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    UIQueueController::Enqueue(UIQueuePriority::LevelUp, [this, alive](UIQueueController::Done done) {
        // The page may be gone in two ways: its memory is freed and the pointer has expired, or
        // OnDestroy has run and the value is false. In both cases the turn is handed straight back
        // without touching this.
        if (alive.expired() || !*alive.lock()) {
            done();
            return;
        }
        BeginTurn(std::move(done));
    });
}

void UILevelUpPopup::BeginTurn(UIQueueController::Done done) {
    // Stored before showing, since with nothing left in pending_ ShowNextInQueue goes directly to
    // EndTurn, which needs the function to release the turn.
    releaseQueueTurn_ = std::move(done);
    ShowNextInQueue();
}

// The state is cleared before done() runs, so whatever done() sets off finds the page without a
// turn and may begin a new one without it being overwritten here. The member is set to null
// explicitly because a moved-from callable need not be empty. A second call finds no function and
// releases nothing twice.
void UILevelUpPopup::EndTurn() {
    hasTurn_ = false;
    auto done = std::move(releaseQueueTurn_);
    releaseQueueTurn_ = nullptr;
    if (done) done();
}

void UILevelUpPopup::ShowNextInQueue() {
    // Without a page controller nothing can be shown, so the waiting levels are dropped unpaid and
    // the turn ends instead of hanging.
    if (pending_.empty() || !UIController::instance) {
        pending_.clear();
        EndTurn();
        return;
    }
    shownLevel_ = pending_.front();
    pending_.pop_front();
    // The grid has to be ready before ShowPage, because the opening animates the items in
    // entries_. shownLevel_ is kept until FinishClosing, which pays by that number.
    BuildGrid(ExperienceController::GetLevelReward(shownLevel_));
    UIController::ShowPage(this);
}

// Makes one entry per preview, so a reward with two previews appears twice with the same reward
// pointer; SpawnRewardClouds sorts that out. A null bundle gives an empty grid, and the popup
// still shows the level.
void UILevelUpPopup::BuildGrid(const RewardBundle* bundle) {
    ClearGrid();
    if (bundle) {
        for (const auto& reward : bundle->GetRewards()) {
            for (const auto& preview : reward->GetRewardPreviews()) {
                if (!preview) continue;
                UIRewardPreviewItem* item = nullptr;
                // A template that returns null falls back to the standard item below. A node
                // without the component gets one added, whose icon and text may be unset; the
                // animations and the snapshot check for that.
                if (const auto& custom = preview->GetCustomTemplate()) {
                    if (engine::Node* made = custom(gridNode_)) {
                        item = made->GetComponent<UIRewardPreviewItem>();
                        if (!item) item = made->AddComponent<UIRewardPreviewItem>();
                    }
                }
                if (!item) {
                    item = UIRewardPreviewItem::Create(gridNode_);
                    // The picture above its amount, both filling whichever cell the grid gives.
                    RectTransform::Of(item->icon->node())->Stretch(36, 6, 36, 78);
                    // Stretched first, then the upper anchor is moved down to the bottom edge.
                    // What remains is a strip of full width, 76 high, which fits in the 78 the
                    // picture leaves free below it.
                    RectTransform::Of(item->text->node())->Stretch(0, 0, 0, 0);
                    auto* textRect = RectTransform::Of(item->text->node());
                    textRect->anchorMin = {0, 1};
                    textRect->pivot = {0.5f, 1};
                    textRect->anchoredPosition = {0, 0};
                    textRect->sizeDelta = {0, 76};
                    item->text->fontSize = 58;
                    item->text->color = Theme::Ink;
                }
                item->Init(*preview, defaultRewardSprite);
                entries_.push_back({reward, item});
            }
        }
    }
    // Three entries use large cells in 3 columns and 1 row: 3 * 300 + 2 * 20 = 940 wide and 300
    // high. Seven switch to small cells in 4 columns, with (7 + 3) / 4 = 2 rows: 860 wide and 420
    // high.
    const bool small = entries_.size() >= kSmallGridFrom;
    const engine::Vec2 cell = small ? kSmallCell : kLargeCell;
    itemScale_ = small ? kSmallItemScale : kLargeItemScale;
    const int count = static_cast<int>(entries_.size());
    // At least one column even for an empty grid; with 0 the width below would come out as -20.
    // The check on rows does the same for the height.
    const int columns = std::max(1, std::min(count, small ? 4 : 3));
    const int rows = count == 0 ? 0 : (count + columns - 1) / columns;
    grid->cellSize = cell;
    grid->constraintCount = columns;
    const float height = rows == 0 ? 0 : rows * cell.y + (rows - 1) * kGridSpacing;
    RectTransform::Of(gridNode_)->sizeDelta = {columns * cell.x + (columns - 1) * kGridSpacing, height};
    // The panel grows with the grid: one large row gives 640 + 300 + 180 = 1120, two small rows
    // give 640 + 420 + 180 = 1240.
    panelRectTransform->sizeDelta = {kPanelWidth, kGridTop + height + kHintHeight};
    for (auto& entry : entries_) {
        // The scale goes on the item's node, while the opening and closing scale the picture
        // inside it. The two multiply and do not overwrite each other: a small item at the 1.1
        // peak draws its picture at 0.88.
        RectTransform::Of(entry.item->node())->localScale = {itemScale_, itemScale_};
        LetTapsThrough(entry.item->node());
    }
}

// Clearing the entries also lets go of the shared rewards, so anything that needs them or the item
// positions has to run first.
void UILevelUpPopup::ClearGrid() {
    for (auto& entry : entries_)
        if (entry.item && !entry.item->IsDestroyed()) engine::Node::Destroy(entry.item->node());
    entries_.clear();
}

void UILevelUpPopup::OnShow() {
    // The page is used again for each level, so the mark of the last closing must go or Close
    // would ignore taps.
    closing_ = false;
    Play("level_up");
    levelText->text = std::to_string(shownLevel_);
    PlayOpening();
    NotifyOpened();
}

// One timeline in real seconds: dim and panel at 0, ribbon and glow at 0.12, badge at 0.37, sparks
// at 0.72, then the items and the hint. Start values are written at once and not left to the
// tweens, so a part that waits for its delay is already hidden.
void UILevelUpPopup::PlayOpening() {
    auto& tweens = TweenManager::Instance();
    tweens.Kill(this);
    auto life = LifeToken();
    auto fade = [&](CanvasGroup* group, float to, float duration, float delay, Ease ease) {
        tweens.To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, to, duration)
            .SetDelay(delay)
            .SetEase(ease)
            .SetUnscaled()
            .SetTarget(this)
            .SetLink(group->LifeToken());
    };
    // The dim background and the panel on it.
    backgroundImage->color.a = 0;
    tweens.To([bg = backgroundImage] { return bg->color.a; }, [bg = backgroundImage](float a) { bg->color.a = a; },
              fadeIntensity, 0.25f)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(life);
    panelGroup_->alpha = 0;
    fade(panelGroup_, 1, 0.25f, 0, Ease::Linear);

    for (RectTransform* rt : {headerImage, levelBackImage}) {
        rt->localScale = {0, 0};
        GroupOf(rt->node())->alpha = 0;
        ScaleTo(this, rt, 1, 0.25f, 0.12f, Ease::OutBack);
        fade(GroupOf(rt->node()), 1, 0.25f, 0.12f, Ease::Linear);
    }

    // Starts 80 below its rest position. OutBack carries it a little past that position before it
    // settles there.
    levelBadge->anchoredPosition.y = badgeRestY_ + 80;
    CanvasGroup* badgeGroup = GroupOf(levelBadge->node());
    badgeGroup->alpha = 0;
    fade(badgeGroup, 1, 0.2f, 0.37f, Ease::Linear);
    tweens.To([rt = levelBadge] { return rt->anchoredPosition.y; },
              [rt = levelBadge](float y) { rt->anchoredPosition.y = y; }, badgeRestY_, 0.35f)
        .SetDelay(0.37f)
        .SetEase(Ease::OutBack)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(life);

    tweens
        .DelayedCall(0.72f,
                     [this] {
                         Play("level_sparks");
                         // The centre is read when the call fires, not when it is scheduled; by
                         // then the glow has finished growing, at 0.12 + 0.25 = 0.37.
                         engine::ui::Particles::Instance().Play("LevelUp", levelBackImage->worldRect().Center(),
                                                                node());
                     },
                     true)
        .SetTarget(this)
        .SetLink(life);

    for (size_t i = 0; i < entries_.size(); ++i) {
        // The items follow each other by 0.1: the first starts at 0.82, the second at 0.92.
        const float delay = 0.72f + 0.1f * static_cast<float>(i + 1);
        UIRewardPreviewItem* item = entries_[i].item;
        CanvasGroup* group = GroupOf(item->node());
        group->alpha = 0;
        fade(group, 1, 0.45f, delay, Ease::Linear);
        if (!item->icon) continue;
        RectTransform* picture = RectTransform::Of(item->icon->node());
        picture->localScale = {0.6f, 0.6f};
        // The picture goes from 0.6 to 1.1, back to 0.95 and then to 1. The steps take 0.15 + 0.2
        // + 0.1 = 0.45, as long as the item's fade, so both end together.
        ScaleTo(this, picture, 1.1f, 0.15f, delay, Ease::OutSine).OnComplete([this, picture] {
            ScaleTo(this, picture, 0.95f, 0.2f, 0, Ease::Linear).OnComplete([this, picture] {
                ScaleTo(this, picture, 1, 0.1f, 0, Ease::OutSine);
            });
        });
    }

    CanvasGroup* hintGroup = GroupOf(hintText->node());
    hintGroup->alpha = 0;
    // The hint waits for the last item. With three items that one runs from 1.02 to 1.47, and the
    // hint starts at 0.72 + 0.5 + 0.3 = 1.52.
    const float hintDelay =
        entries_.empty() ? 0.92f : 0.72f + 0.5f + 0.1f * static_cast<float>(entries_.size());
    fade(hintGroup, 1, 0.2f, hintDelay, Ease::InOutCubic);
}

void UILevelUpPopup::Close() {
    // closing_ covers the 0.3 seconds between the tap and FinishClosing, so a second tap does not
    // start the closing again.
    if (!IsPageDisplayed() || closing_) return;
    UIController::HidePage(this);
}

void UILevelUpPopup::OnHide() {
    closing_ = true;
    auto& tweens = TweenManager::Instance();
    tweens.Kill(this);
    auto life = LifeToken();
    for (auto& entry : entries_) {
        CanvasGroup* group = GroupOf(entry.item->node());
        tweens.To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, 0, 0.28f)
            .SetUnscaled()
            .SetTarget(this)
            .SetLink(group->LifeToken());
        if (!entry.item->icon) continue;
        RectTransform* picture = RectTransform::Of(entry.item->icon->node());
        ScaleTo(this, picture, 1.1f, 0.05f, 0.1f, Ease::InSine, true).OnComplete([this, picture] {
            ScaleTo(this, picture, 0, 0.15f, 0, Ease::OutSine, true);
        });
    }
    // With no items there is nothing to animate, so the closing finishes inside this call.
    if (entries_.empty()) {
        FinishClosing();
        return;
    }
    // The panel and the dim go with the items, so the page does not vanish at the close.
    tweens.To([group = panelGroup_] { return group->alpha; }, [group = panelGroup_](float a) { group->alpha = a; }, 0,
              0.2f)
        .SetDelay(kCloseDelay - 0.2f)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(life);
    tweens.To([bg = backgroundImage] { return bg->color.a; }, [bg = backgroundImage](float a) { bg->color.a = a; }, 0,
              0.2f)
        .SetDelay(kCloseDelay - 0.2f)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(life);
    tweens.DelayedCall(kCloseDelay, [this] { FinishClosing(); }, true).SetTarget(this).SetLink(life);
}

// The order matters: the clouds need the entries and shownLevel_, which are cleared next.
// NotifyClosed comes before ShowNextInQueue, because that may show this same page again for the
// next level.
void UILevelUpPopup::FinishClosing() {
    // Paid in this frame, before anything flies: the clouds only show it.
    SpawnRewardClouds();
    ClearGrid();
    closing_ = false;
    shownLevel_ = 0;
    NotifyClosed();
    ShowNextInQueue();
}

// Works in three steps: hold the counters, pay the level, start the clouds. Which clouds fly has
// no effect on the sum, as the payment goes by the level alone.
void UILevelUpPopup::SpawnRewardClouds() {
    // The counters keep what they showed until the icons land, so they are held before the pay.
    struct Flight {
        bool energy = false;
        RectTransform* source = nullptr;
        std::shared_ptr<void> hold;
    };
    std::vector<Flight> flights;
    std::set<const Reward*> seen;
    for (const auto& entry : entries_) {
        // A reward shown by several items gets one cloud, from the first of them.
        if (!entry.reward || !seen.insert(entry.reward.get()).second) continue;
        RectTransform* source = RectTransform::Of(entry.item->node());
        if (entry.reward->TypeName() == CurrencyReward::kTypeName) {
            const auto& currency = static_cast<const CurrencyReward&>(*entry.reward);
            // Only coins have a cloud here; a currency reward without any is skipped.
            if (currency.GetAmount(CurrencyType::Coins) <= 0) continue;
            CounterWidget* counter = HeaderCounter(&UIHeader::coins);
            if (counter) flights.push_back({false, source, counter->HoldValue()});
        } else if (entry.reward->TypeName() == EnergyReward::kTypeName) {
            CounterWidget* counter = HeaderCounter(&UIHeader::energy);
            if (counter) flights.push_back({true, source, counter->HoldValue()});
        }
    }
    // Leaving here destroys flights and with it the holds, so the counters are not kept on an old
    // value.
    if (!ExperienceController::PayLevelReward(shownLevel_)) return;  // nothing owed: nothing to show
    for (auto& flight : flights) {
        // The callback owns the hold and drops it when the icons land. It is mutable because
        // reset() changes the captured pointer.
        auto landed = [hold = std::move(flight.hold)]() mutable { hold.reset(); };
        if (flight.energy)
            RewardFlyController::FlyEnergy(flight.source, kCloudElements, std::move(landed));
        else
            RewardFlyController::FlyCurrency(CurrencyType::Coins, flight.source, kCloudElements, std::move(landed));
    }
}

// Only forgets the pointer and destroys no page. The next page created can then become the
// instance, which Create allows only while the pointer is null.
void ResetLevelUpPopupForTests() { UILevelUpPopup::instance_ = nullptr; }

void RegisterLevelUpAutomation() {
    // The popup is looked up at each snapshot, so registering does not depend on it existing yet.
    // "background" gives the path of the node whose tap closes the popup.
    engine::automation::AutomationState::Register("levelUp", []() -> nlohmann::json {
        UILevelUpPopup* popup = UILevelUpPopup::Instance();
        if (!popup) return nullptr;
        nlohmann::json rewards = nlohmann::json::array();
        for (const auto& entry : popup->Entries()) {
            nlohmann::json r{{"type", entry.reward ? std::string(entry.reward->TypeName()) : std::string()}};
            if (entry.item) {
                r["icon"] = entry.item->icon ? entry.item->icon->emoji : std::string();
                r["text"] = entry.item->text ? entry.item->text->text : std::string();
            }
            rewards.push_back(std::move(r));
        }
        return {{"shown", popup->IsPageDisplayed()},
                {"level", popup->ShownLevel()},
                {"pending", popup->PendingLevels()},
                {"background", popup->backgroundImage->node()->Path()},
                {"rewards", std::move(rewards)}};
    });
}

}  // namespace game
