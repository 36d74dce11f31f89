/*
 * Builds and runs the popup that lists the zones and moves the player between them. Create wires
 * up the widgets and Init fills the list from ZoneController, so Init needs the widget fields set.
 * On each show the cards are refreshed, the page is laid out and the list scrolls to the current
 * zone. A tap on an unlocked card ends in ZoneController::SelectZone, under the overlay when that
 * is free, and switching_ turns further taps away while a covered switch runs.
 */
#include "game/town/ui/ui_zones.h"

#include <algorithm>

#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/town/ui/ui_zone_card.h"
#include "game/town/zone_controller.h"
#include "game/ui/overlay.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/pages/popup_frame.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::tween::TweenManager;

namespace {
constexpr float kSlide = 2000;
void ButtonSound() { engine::Audio::Instance().Play("button_sound"); }
}  // namespace

UIZones* UIZones::Create(engine::Node* parent) {
    PopupFrame frame = PopupFrame::Build(parent, "Zone List", "Zones", {960, 1060}, Theme::Shade);
    auto* page = frame.root->AddComponent<UIZones>();
    page->surface()->sortingOrder = 60;
    page->backgroundImage = frame.background;
    page->panelRectTransform = frame.panel;
    page->closeButton = frame.closeButton;
    page->scrollView = CreateScrollView("List", frame.panel->node());
    RectTransform::Of(page->scrollView->node())->Stretch(40, 200, 40, 50);
    return page;
}

void UIZones::Show() { UIController::ShowPage<UIZones>(); }

void UIZones::Init() {
    closeButton->onClick.Subscribe([this] {
        ButtonSound();
        Close();
    });
    if (auto* tap = backgroundImage->node()->GetComponent<TapReceiver>()) tap->onTap.Subscribe([this] { Close(); });
    // The alpha and the resting position are read before the alpha is zeroed; both slide
    // animations later work from restY_, and SlideIn fades up to this alpha.
    fadeIntensity = backgroundImage->color.a;
    restY_ = panelRectTransform->anchoredPosition.y;
    backgroundImage->color.a = 0;

    engine::Node* content = scrollView->content->node();
    if (auto* group = content->GetComponent<HorizontalOrVerticalLayoutGroup>()) listSpacing = group->spacing;
    // The town climbs the list: the first zone at the bottom, the later ones above it.
    for (const ZoneData* zone : ZoneController::AllZones()) {
        if (!zone) continue;
        UIZoneCard* card = UIZoneCard::Create(content, *zone);
        // Only the sibling order is reversed. cards_ stays in zone order, which ScrollTarget
        // relies on when it counts cards up from the bottom.
        card->node()->SetAsFirstSibling();
        card->OnClicked.Subscribe([this](UIZoneCard* c) { OnCardClicked(c); });
        cards_.push_back(card);
    }
    // The distance from one card to the next: a card 260 high with a spacing of 20 gives 280. An
    // empty list gives 0, which ScrollTarget reads as nothing to scroll.
    cardStep_ = cards_.empty() ? 0 : RectTransform::Of(cards_.front()->node())->sizeDelta.y + listSpacing;
}

UIZoneCard* UIZones::FindCard(const std::string& zoneId) const {
    for (UIZoneCard* card : cards_)
        if (card->Zone() && card->Zone()->zoneId == zoneId) return card;
    return nullptr;
}

void UIZones::RefreshCards() {
    for (UIZoneCard* card : cards_) card->Refresh();
}

float UIZones::ScrollTarget(float contentHeight, float viewportHeight) const {
    // A negative result tells OnShow to leave the scroll position alone.
    if (cards_.empty() || cardStep_ <= 0) return -1;
    const float h = contentHeight - viewportHeight;
    if (h <= 0) return 0;
    size_t index = 0;
    // With no current zone, or one that has no card, the index stays 0 and the list shows its
    // bottom.
    const ZoneData* current = ZoneController::CurrentZone();
    for (size_t i = 0; current && i < cards_.size(); ++i)
        if (cards_[i]->Zone() && cards_[i]->Zone()->zoneId == current->zoneId) index = i;
    // With a step of 280, index 3, a margin of 100, content of 2000 and a viewport of 800 this is
    // (840 - 100) / 1200, about 0.62. Index 0 comes out negative and is clamped to 0.
    return std::clamp((cardStep_ * static_cast<float>(index) - bottomMargin) / h, 0.0f, 1.0f);
}

void UIZones::OnCardClicked(UIZoneCard* card) {
    const ZoneData* zone = card ? card->Zone() : nullptr;
    if (!zone || switching_ || !ZoneController::IsUnlocked(zone)) return;
    const ZoneData* current = ZoneController::CurrentZone();
    if (current && current->zoneId == zone->zoneId) return;
    ButtonSound();
    // The id is copied into the callback, which may run after this call has returned.
    const std::string id = zone->zoneId;
    auto life = LifeToken();
    auto select = [this, id, life] {
        ZoneController::SelectZone(id);
        // SelectZone is static and needs no page, so the switch goes through even when the page
        // has gone; the cards are touched only while it lives.
        if (life.expired()) return;
        RefreshCards();
    };
    // Without the cover (or with one already running) the switch happens at once.
    if (!Overlay::instance || !Overlay::instance->panel || Overlay::instance->panel->IsActive()) {
        select();
        return;
    }
    switching_ = true;
    Overlay::Show(overlayDuration, [this, select, life] {
        select();
        if (!life.expired()) switching_ = false;
        // Stands outside the life check, so the cover is lifted even if the page was destroyed
        // under it.
        Overlay::Hide(overlayDuration);
    });
}

void UIZones::Close() { UIController::HidePage(this); }

void UIZones::OnShow() {
    RefreshCards();
    // The rects read below have to reflect the refreshed cards, so the layout runs first.
    UISystem::Layout();
    const float contentHeight = scrollView->content->worldRect().h;
    const float viewportHeight = scrollView->viewport ? scrollView->viewport->worldRect().h : 0;
    const float target = ScrollTarget(contentHeight, viewportHeight);
    if (target >= 0) scrollView->SetVerticalNormalizedPosition(target);
    page_anim::SlideIn(this, panelRectTransform, backgroundImage, restY_, kSlide, fadeIntensity, BACKGROUND_FADE,
                       [this] { NotifyOpened(); });
}

void UIZones::OnHide() {
    // A tween still running on the background could write over the zero set next.
    TweenManager::Instance().Kill(backgroundImage);
    backgroundImage->color.a = 0;
    page_anim::SlideOut(this, panelRectTransform, backgroundImage, restY_, kSlide, BACKGROUND_FADE,
                        [this] { NotifyClosed(); });
}

}  // namespace game
