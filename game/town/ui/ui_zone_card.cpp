/*
 * Builds one row of the zone list and sets it to the state of its zone. Create lays out all the
 * parts, including the lock and the "here" pill, and Refresh then decides which of them show.
 * Nothing here listens for changes, so the owner has to call Refresh again when an unlock or the
 * current zone changes. A click is passed on through OnClicked together with the card.
 */
#include "game/town/ui/ui_zone_card.h"

#include <fmt/format.h>

#include "engine/ui/widgets.h"
#include "game/town/ui/town_button.h"
#include "game/town/zone_controller.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

UIZoneCard* UIZoneCard::Create(engine::Node* parent, const ZoneData& zone) {
    engine::Node* row = CreateUINode("Zone Card " + zone.zoneId, parent);
    RectTransform::Of(row)->Anchor({0.5f, 0}, {0, 0}, {860, HEIGHT});
    auto* card = row->AddComponent<UIZoneCard>();
    // Only the address is kept, so the zone data must outlive the card.
    card->zone_ = &zone;

    engine::Node* panel = CreatePanel("Visual", row, Theme::Panel, 36, 8);
    RectTransform::Of(panel)->Stretch(0, 14, 0, 14);
    auto* panelImg = panel->GetComponent<Image>();
    panelImg->raycastTarget = false;
    panelImg->outlineThickness = 3;
    panelImg->outlineColor = engine::Color::FromRgb(0xE6D2AC);

    engine::Node* previewBack = CreatePanel("Preview Back", panel, engine::Color::FromRgb(0xBFE3F2), 90);
    previewBack->GetComponent<Image>()->shape = Image::Shape::Circle;
    previewBack->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(previewBack)->Anchor({0, 0.5f}, {26, 0}, {180, 180});
    card->previewImage = CreateEmoji("Preview", previewBack, zone.zonePreview);
    RectTransform::Of(card->previewImage->node())->Stretch(28, 28, 28, 28);

    card->zoneNameText = CreateText("Name", panel, zone.zoneName.empty() ? zone.zoneId : zone.zoneName, 52, Theme::Ink, true);
    card->zoneNameText->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(card->zoneNameText->node())->Anchor({0, 0}, {236, 34}, {370, 76});

    // Under the name: the lock while locked, the "you are here" pill on the current zone.
    card->lockMarker = CreatePanel("Lock", panel, Theme::CreamDark, 28);
    card->lockMarker->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(card->lockMarker)->Anchor({0, 0}, {236, 126}, {210, 72});
    auto* lockIcon = CreateEmoji("Icon", card->lockMarker, "🔒");
    RectTransform::Of(lockIcon->node())->Anchor({0, 0.5f}, {10, 0}, {52, 52});
    card->lockText = CreateText("Text", card->lockMarker, "", 42, Theme::Ink, true);
    RectTransform::Of(card->lockText->node())->Stretch(66, 4, 12, 4);

    card->currentZoneMarker = CreatePanel("Current", panel, Theme::Go, 28);
    card->currentZoneMarker->GetComponent<Image>()->raycastTarget = false;
    // The pill starts at the same point as the lock, {236, 126}, since the two are meant to take
    // turns there; Refresh switches each one separately.
    RectTransform::Of(card->currentZoneMarker)->Anchor({0, 0}, {236, 126}, {330, 72});
    auto* pin = CreateEmoji("Icon", card->currentZoneMarker, "📍");
    RectTransform::Of(pin->node())->Anchor({0, 0.5f}, {10, 0}, {52, 52});
    auto* hereText = CreateText("Text", card->currentZoneMarker, CURRENT_TEXT, 38, engine::Color{1, 1, 1, 1}, true);
    RectTransform::Of(hereText->node())->Stretch(66, 4, 12, 4);

    card->button = CreateTownButton("Button", row, "Visit", 46);
    RectTransform::Of(card->button->node())->Anchor({1, 0.5f}, {-30, 0}, {210, 110});
    // The handler holds the card as a raw pointer. The button is a child of the card's own row, so
    // the two go together.
    card->button->onClick.Subscribe([card] { card->OnClicked.Invoke(card); });
    // Has to come last: the null checks in Refresh would silently pass over parts that are not
    // built yet.
    card->Refresh();
    return card;
}

void UIZoneCard::Refresh() {
    const bool unlocked = ZoneController::IsUnlocked(zone_);
    const ZoneData* current = ZoneController::CurrentZone();
    // Compared by id and not by address, so two data objects of the same zone still match. With no
    // current zone the pill stays hidden.
    const bool isCurrent = current && zone_ && current->zoneId == zone_->zoneId;
    if (lockMarker) lockMarker->SetActive(!unlocked);
    // LOCK_TEXT is parsed at run time, so a placeholder that does not fit the level throws here
    // instead of failing the build.
    if (lockText && zone_) lockText->text = fmt::format(fmt::runtime(LOCK_TEXT), zone_->minLevelToUnlock);
    if (currentZoneMarker) currentZoneMarker->SetActive(isCurrent);
    // Only the lock decides this; the card of the current zone keeps its button enabled.
    SetTownButtonInteractable(button, unlocked);
    // Without a preview only the emoji is hidden; the round back stays, so the name keeps its
    // place beside it.
    if (previewImage) previewImage->node()->SetActive(zone_ && !zone_->zonePreview.empty());
}

}  // namespace game
