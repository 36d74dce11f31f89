/*
 * Builds the town page and keeps the street inside it in step with the current zone. Both the zone
 * change event and OnShow lead to DisplayZone, which replaces the zone view and hands the new one
 * to the building list if that page exists. The buttons open the other lists, while the board
 * button only raises OnBoardRequested and leaves the switch to its subscribers.
 */
#include "game/town/ui/ui_main_menu.h"

#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/town/data/zone_data.h"
#include "game/town/ui/ui_building.h"
#include "game/town/ui/ui_zones.h"
#include "game/town/ui/zone_behavior.h"
#include "game/town/zone_controller.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::Color;

namespace {
void ButtonSound() { engine::Audio::Instance().Play("button_sound"); }

// The x offset counts from the bottom centre. The callers use -350, 0 and 350, so buttons 320 wide
// stand 30 apart.
Button* BottomButton(const char* name, engine::Node* root, const char* label, const char* emoji, float x) {
    Button* b = CreateButton(name, root, label, Theme::Go, 48);
    RectTransform::Of(b->node())->Anchor({0.5f, 1}, {x, -110}, {320, 140});
    if (auto* img = b->node()->GetComponent<Image>()) {
        img->hasGradient = true;
        img->gradientBottom = Theme::GoDark;
        img->shadowBlur = 10;
    }
    auto* icon = CreateEmoji("Icon", b->node(), emoji);
    RectTransform::Of(icon->node())->Anchor({0, 0.5f}, {18, 0}, {88, 88});
    // The label starts where the icon ends: 18 of margin plus 88 of width is 106. The lookup
    // depends on CreateButton naming its text node "Label".
    RectTransform::Of(b->node()->Find("Label"))->Stretch(106, 8, 16, 12);
    return b;
}
}  // namespace

UIMainMenu* UIMainMenu::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Town Page", parent);
    RectTransform::Of(root)->Stretch();
    auto* page = root->AddComponent<UIMainMenu>();
    page->surface()->sortingOrder = 2;
    page->group_ = page->tapReceiver();

    // Sky, sea and the street.
    engine::Node* sky = CreatePanel("Sky", root, Color::FromRgb(0xBFE3F2));
    RectTransform::Of(sky)->Stretch();
    auto* skyImg = sky->GetComponent<Image>();
    skyImg->hasGradient = true;
    skyImg->gradientBottom = Color::FromRgb(0xFCE7C8);
    // The scenery is only drawn; with raycasts off it does not catch touches meant for the
    // buildings or buttons.
    skyImg->raycastTarget = false;
    engine::Node* sea = CreatePanel("Sea", root, Color::FromRgb(0x7CC3DF));
    RectTransform::Of(sea)->Anchor({0.5f, 0.34f}, {0, 0}, {1400, 220});
    sea->GetComponent<Image>()->hasGradient = true;
    sea->GetComponent<Image>()->gradientBottom = Color::FromRgb(0x5AA9CC);
    sea->GetComponent<Image>()->raycastTarget = false;
    engine::Node* street = CreatePanel("Street", root, Color::FromRgb(0xEBD3A5), 0);
    // y grows downwards, so anchors from 0.4 to 1 cover the lower 60% of the page. The zero
    // sizeDelta adds nothing to that span, and the street follows any screen height.
    RectTransform::Of(street)->anchorMin = {0, 0.4f};
    RectTransform::Of(street)->anchorMax = {1, 1};
    RectTransform::Of(street)->sizeDelta = {0, 0};
    street->GetComponent<Image>()->hasGradient = true;
    street->GetComponent<Image>()->gradientBottom = Color::FromRgb(0xD9BC86);
    street->GetComponent<Image>()->raycastTarget = false;
    auto* sun = CreateEmoji("Sun", root, "☀️");
    RectTransform::Of(sun->node())->Anchor({0.87f, 0.25f}, {0, 0}, {130, 130});
    auto* boat = CreateEmoji("Boat", root, "⛵");
    RectTransform::Of(boat->node())->Anchor({0.2f, 0.33f}, {0, 0}, {110, 110});

    engine::Node* title = CreatePanel("Zone Title", root, Theme::Panel, 40, 16);
    RectTransform::Of(title)->Anchor({0.5f, 0}, {0, 300}, {620, 120});
    title->GetComponent<Image>()->raycastTarget = false;
    page->zoneTitle = CreateText("Text", title, "", 60, Theme::Ink, true);
    RectTransform::Of(page->zoneTitle->node())->Stretch(20, 8, 20, 8);

    // The zone view is built later and replaced on a zone change. This node holds its place among
    // the siblings, ahead of the buttons created below.
    page->townArea = CreateUINode("Town", root);
    RectTransform::Of(page->townArea)->Stretch();

    page->zonesButton = BottomButton("Zones Button", root, "Zones", "🗺️", -350);
    page->backButton = BottomButton("Board Button", root, "Board", "🧩", 0);
    page->buildButton = BottomButton("Build Button", root, "Build", "🔨", 350);
    return page;
}

// Null until Create has set the button, so callers have to check the result.
RectTransform* UIMainMenu::BackButtonRectTransform() const { return backButton ? RectTransform::Of(backButton->node()) : nullptr; }

RectTransform* UIMainMenu::BuildButtonRectTransform() const {
    return buildButton ? RectTransform::Of(buildButton->node()) : nullptr;
}

void UIMainMenu::Init() {
    backButton->onClick.Subscribe([] {
        ButtonSound();
        OnBoardRequested.Invoke();
    });
    buildButton->onClick.Subscribe([] {
        ButtonSound();
        UIBuilding::Show();
    });
    zonesButton->onClick.Subscribe([] {
        ButtonSound();
        // Other places open once Rosie has shown the player around Tea Street.
        if (ZoneController::IsSelectionLocked()) {
            FloatingTextController::Show("Let's finish here first!");
            return;
        }
        UIZones::Show();
    });
    // The handler holds this page and DisplayZone keeps the zone's address. The page must
    // therefore unsubscribe before it goes, and the zone must outlive its display.
    zoneChanged_ = ZoneController::OnZoneChanged.Subscribe([this](const ZoneData& zone) { DisplayZone(&zone); });
}

// The event belongs to ZoneController and not to the page, so without this a later zone change
// would call into a destroyed page.
void UIMainMenu::OnDestroy() {
    ZoneController::OnZoneChanged.Unsubscribe(zoneChanged_);
    zoneChanged_ = {};
}

void UIMainMenu::DisplayZone(const ZoneData* zone) {
    // Zones are compared by address. The same zone without a living view goes on, so a view that
    // is missing is built again.
    if (zone && zone == zone_ && zoneView_) return;
    if (zoneView_) engine::Node::Destroy(zoneView_->node());
    // Cleared at once because the returns below may leave the page without a view, and ZoneView
    // must not hand out the destroyed one.
    zoneView_.reset();
    zone_ = zone;
    // A zone without a name shows its id, and a null zone empties the title. This comes before the
    // template check, so a zone without a street still gets its title.
    if (zoneTitle) zoneTitle->text = zone ? (zone->zoneName.empty() ? zone->zoneId : zone->zoneName) : "";
    if (!zone || !zone->zoneTemplate) return;
    ZoneBehavior* view = ZoneBehavior::Create(townArea, *zone);
    if (!view) return;
    zoneView_.reset(view);
    view->Init();
    // A list not made yet starts from the current zone when it is.
    if (UIController::HasPage<UIBuilding>())
        if (auto* list = UIController::GetPage<UIBuilding>()) list->SpawnCards(view);
}

void UIMainMenu::OnShow() {
    // Covers the first show, when no change event may have come yet. For a zone already on display
    // the call returns at once, so showing the page again does not rebuild the street.
    DisplayZone(ZoneController::CurrentZone());
    page_anim::Show(this, group_, nullptr, 0.25f, [this] { NotifyOpened(); });
}

void UIMainMenu::OnHide() {
    // Closing is reported only from the end of the fade, not when the hide starts.
    page_anim::Hide(this, group_, nullptr, 0.2f, [this] { NotifyClosed(); });
}

}  // namespace game
