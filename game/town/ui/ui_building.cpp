/*
 * Runs the popup that lists a zone's buildings with steps left to buy. SpawnCards makes a card for
 * each such building, and RefreshCards updates the cards or drops those that are maxed, before the
 * list is shown and on coin changes while it is open. A press travels from the card through
 * OnBuildClicked to BuildingController::Upgrade. The cards belong to the zone they were made for,
 * so a change of zone needs another SpawnCards.
 */
#include "game/town/ui/ui_building.h"

#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/widgets.h"
#include "game/economy/currency_controller.h"
#include "game/town/building_controller.h"
#include "game/town/ui/building_behavior.h"
#include "game/town/ui/building_card.h"
#include "game/town/ui/zone_behavior.h"
#include "game/town/zone_controller.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/pages/popup_frame.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::tween::TweenManager;

namespace {
constexpr float kSlide = 2000;
// Zero because each card row already carries its own margin above and below.
constexpr float kCardGap = 0;

void ButtonSound() { engine::Audio::Instance().Play("button_sound"); }
}  // namespace

UIBuilding* UIBuilding::Create(engine::Node* parent) {
    PopupFrame frame = PopupFrame::Build(parent, "Building List", "Build", {960, 1300}, Theme::Shade);
    auto* page = frame.root->AddComponent<UIBuilding>();
    page->surface()->sortingOrder = 60;
    page->backgroundImage = frame.background;
    page->panelRectTransform = frame.panel;
    page->closeButton = frame.closeButton;
    engine::Node* panel = frame.panel->node();

    page->scrollView = CreateScrollView("List", panel);
    RectTransform::Of(page->scrollView->node())->Stretch(40, 200, 40, 50);
    if (auto* group = page->scrollView->content->node()->GetComponent<HorizontalOrVerticalLayoutGroup>())
        group->spacing = kCardGap;

    page->emptyText = CreateText("Empty Text", panel, EMPTY_TEXT, 56, Theme::InkSoft, true);
    RectTransform::Of(page->emptyText->node())->Anchor({0.5f, 0.5f}, {0, 60}, {760, 200});
    // Hidden until UpdateEmptyState finds no cards.
    page->emptyText->node()->SetActive(false);
    return page;
}

void UIBuilding::Show() {
    UIBuilding* page = UIController::GetPage<UIBuilding>();
    if (!page) return;
    // Coin changes are not followed while the list is hidden, so prices and maxed cards are
    // brought up to date before it appears.
    page->RefreshCards();
    UIController::ShowPage(page);
}

void UIBuilding::Init() {
    closeButton->onClick.Subscribe([this] {
        ButtonSound();
        Close();
    });
    if (auto* tap = backgroundImage->node()->GetComponent<TapReceiver>()) tap->onTap.Subscribe([this] { Close(); });
    // The designed alpha and resting height are read before the alpha is set to 0 below. Read
    // afterwards, the fade would have 0 as its goal and the background would stay invisible.
    fadeIntensity = backgroundImage->color.a;
    restY_ = panelRectTransform->anchoredPosition.y;
    backgroundImage->color.a = 0;
    // A list made on first use starts with the zone the player is in; the town page respawns
    // it on every zone change.
    if (!zone_) SpawnCards(ZoneController::CurrentZone());
}

// A page destroyed while open has not been through OnHide, and its coin callback would go on
// holding a dead this.
void UIBuilding::OnDestroy() {
    CurrencyController::UnsubscribeGlobalCallback(coins_);
    coins_ = {};
}

void UIBuilding::ClearCards() {
    for (auto& card : cards_)
        if (card) engine::Node::Destroy(card->node());
    cards_.clear();
}

// Makes the cards from the buildings standing on the street, in their order, and gives each card
// its view. The other overload works from the zone's data alone and leaves buildingView empty.
void UIBuilding::SpawnCards(const ZoneBehavior* zoneView) {
    if (!zoneView) {
        // The cast picks the ZoneData overload; a plain nullptr would fit both and not compile.
        SpawnCards(static_cast<const ZoneData*>(nullptr));
        return;
    }
    ClearCards();
    zone_ = zoneView->zoneData;
    if (zone_) {
        engine::Node* content = scrollView->content->node();
        for (BuildingBehavior* view : zoneView->buildings) {
            // Skips views that are gone, and below it those whose building the zone does not list
            // or that have no step left.
            if (!view || view->IsDestroyed()) continue;
            const BuildingData* b = zone_->GetBuilding(view->buildingId);
            if (!b || BuildingController::GetBuildingStep(*zone_, *b) >= b->MaxUpgrades()) continue;
            BuildingUIBehavior* card = BuildingUIBehavior::Create(content, *zone_, *b, view);
            card->onBuildClicked = [this](BuildingUIBehavior* c) { OnBuildClicked(c); };
            cards_.emplace_back(card);
        }
    }
    UpdateEmptyState();
}

// A null zone, or one without a template, clears the list and leaves the empty text showing.
void UIBuilding::SpawnCards(const ZoneData* zone) {
    ClearCards();
    zone_ = zone;
    if (zone_ && zone_->zoneTemplate) {
        engine::Node* content = scrollView->content->node();
        for (const BuildingData& b : zone_->zoneTemplate->buildings) {
            if (BuildingController::GetBuildingStep(*zone_, b) >= b.MaxUpgrades()) continue;
            BuildingUIBehavior* card = BuildingUIBehavior::Create(content, *zone_, b);
            card->onBuildClicked = [this](BuildingUIBehavior* c) { OnBuildClicked(c); };
            cards_.emplace_back(card);
        }
    }
    UpdateEmptyState();
}

// Collects the cards to keep in a new list, so nothing is erased from cards_ during the loop. The
// maxed check comes first because Refresh does nothing for a maxed building and would leave a
// stale card.
void UIBuilding::RefreshCards() {
    std::vector<Ref<BuildingUIBehavior>> kept;
    for (auto& card : cards_) {
        if (!card) continue;
        if (card->IsBuildingMaxed()) {
            engine::Node::Destroy(card->node());
            continue;
        }
        card->Refresh();
        kept.push_back(card);
    }
    cards_ = std::move(kept);
    UpdateEmptyState();
}

void UIBuilding::UpdateEmptyState() {
    // Counts through Cards(), which leaves out empty references, so leftover entries in cards_ do
    // not hide the text.
    if (emptyText) emptyText->node()->SetActive(Cards().empty());
}

std::vector<BuildingUIBehavior*> UIBuilding::Cards() const {
    std::vector<BuildingUIBehavior*> out;
    for (const auto& card : cards_)
        if (card) out.push_back(card.get());
    return out;
}

// Returns null for a maxed building too once its card has been dropped.
BuildingUIBehavior* UIBuilding::FindCard(const std::string& buildingId) const {
    for (const auto& card : cards_)
        if (card && card->BuildingId() == buildingId) return card.get();
    return nullptr;
}

void UIBuilding::OnBuildClicked(BuildingUIBehavior* card) {
    const ZoneData* zone = card ? card->Zone() : nullptr;
    const BuildingData* building = card ? card->Building() : nullptr;
    // Asked again at the press, since the button's state dates from the last Refresh. A refused
    // press returns before Close, so the list stays open without a sound.
    if (!zone || !building || !BuildingController::CanUpgrade(*zone, *building)) return;
    Close();
    ButtonSound();
    // The purchase is paid and saved here; the building on the street animates it afterwards.
    BuildingController::Upgrade(*zone, *building);
}

// The cards stay alive while the page is hidden, and the next Show refreshes them.
void UIBuilding::Close() { UIController::HidePage(this); }

void UIBuilding::OnShow() {
    // Dropping any earlier subscription first means a second OnShow without an OnHide cannot leave
    // two callbacks running.
    CurrencyController::UnsubscribeGlobalCallback(coins_);
    coins_ = {};
    // Coins earned while the list is open make a card affordable at once.
    if (CurrencyController::IsInitialized())
        coins_ = CurrencyController::SubscribeGlobalCallback([this](Currency*, int32_t) { RefreshCards(); });
    // Each opening starts from the same scroll position instead of where the player left the list.
    scrollView->SetVerticalNormalizedPosition(1);
    page_anim::SlideIn(this, panelRectTransform, backgroundImage, restY_, kSlide, fadeIntensity, BACKGROUND_FADE,
                       [this] { NotifyOpened(); });
}

void UIBuilding::OnHide() {
    CurrencyController::UnsubscribeGlobalCallback(coins_);
    coins_ = {};
    // The running fade is killed before the alpha is cleared; otherwise a list closed while still
    // opening could have its background brought back by the fade-in.
    TweenManager::Instance().Kill(backgroundImage);
    backgroundImage->color.a = 0;
    page_anim::SlideOut(this, panelRectTransform, backgroundImage, restY_, kSlide, BACKGROUND_FADE,
                        [this] { NotifyClosed(); });
}

}  // namespace game
