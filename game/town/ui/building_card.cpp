/*
 * Builds one row of the building list and fills it from the current step and coin balance. Create
 * lays out the nodes once; Refresh then sets the picture, bar, stars, price and button from what
 * the controllers report. The card listens to neither coins nor purchases, so its owner has to
 * call Refresh after a change and remove the card once the building is maxed. A press on the
 * button is passed to onBuildClicked, and the card itself buys nothing.
 */
#include "game/town/ui/building_card.h"

#include <algorithm>

#include "engine/ui/widgets.h"
#include "game/economy/currency_controller.h"
#include "game/town/building_controller.h"
#include "game/town/ui/building_behavior.h"
#include "game/town/ui/town_button.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

namespace {
constexpr float kStarSize = 54;
}

BuildingUIBehavior* BuildingUIBehavior::Create(engine::Node* parent, const ZoneData& zone, const BuildingData& building,
                                               BuildingBehavior* view) {
    // The row node keeps half the gap above and below the visible card.
    engine::Node* row = CreateUINode("Building Card " + building.buildingId, parent);
    RectTransform::Of(row)->Anchor({0.5f, 0}, {0, 0}, {860, HEIGHT});
    auto* card = row->AddComponent<BuildingUIBehavior>();
    // The zone is kept by pointer and must outlive the card, while the building is copied as a
    // fallback for Building().
    card->zone_ = &zone;
    card->building_ = building;
    card->buildingView = view;

    engine::Node* panel = CreatePanel("Visual", row, Theme::Panel, 36, 8);
    // With 12 taken off above and below, the visible card is 226 of the row's 250, and two rows
    // that touch show a gap of 24.
    RectTransform::Of(panel)->Stretch(0, 12, 0, 12);
    auto* panelImg = panel->GetComponent<Image>();
    panelImg->raycastTarget = false;
    panelImg->outlineThickness = 3;
    panelImg->outlineColor = engine::Color::FromRgb(0xE6D2AC);

    engine::Node* iconBack = CreatePanel("Icon Back", panel, Theme::Cream, 30);
    RectTransform::Of(iconBack)->Anchor({0, 0.5f}, {24, 0}, {180, 180});
    iconBack->GetComponent<Image>()->raycastTarget = false;
    card->icon = CreateEmoji("Icon", iconBack, building.defaultSprite);
    RectTransform::Of(card->icon->node())->Stretch(14, 14, 14, 14);

    // A building without a name shows its id.
    card->nameText = CreateText("Name", panel, building.buildingName.empty() ? building.buildingId : building.buildingName,
                                48, Theme::Ink, true);
    card->nameText->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(card->nameText->node())->Anchor({0, 0}, {230, 26}, {380, 70});

    // The bar; star k of n sits at k / n of its length.
    engine::Node* barBack = CreatePanel("Bar", panel, Theme::CreamDark, 16);
    RectTransform::Of(barBack)->Anchor({0, 0}, {236, 128}, {340, 32});
    barBack->GetComponent<Image>()->raycastTarget = false;
    card->bar = RectTransform::Of(barBack);
    engine::Node* fillNode = CreatePanel("Fill", barBack, Theme::Go, 16);
    RectTransform::Of(fillNode)->Stretch();
    card->fill = fillNode->GetComponent<Image>();
    // The fill node always spans the whole bar; fillAmount decides how much of it is drawn, so its
    // edge can meet the stars' anchors.
    card->fill->fillHorizontal = true;
    card->fill->raycastTarget = false;
    const int n = building.MaxUpgrades();
    for (int k = 1; k <= n; ++k) {
        Image* star = CreateEmoji("Star " + std::to_string(k), barBack, card->inactiveStar);
        auto* rt = RectTransform::Of(star->node());
        // Anchored by fraction, so the stars follow the bar's length. With n = 4 star 1 sits at
        // 0.25 and star 4 at 1, where half of its 54 hangs over the end. With no upgrades the loop
        // does not run and nothing is divided by 0.
        rt->anchorMin = rt->anchorMax = {static_cast<float>(k) / static_cast<float>(n), 0.5f};
        rt->pivot = {0.5f, 0.5f};
        rt->anchoredPosition = {0, 0};
        rt->sizeDelta = {kStarSize, kStarSize};
        card->stars.push_back(star);
    }

    // The price over the button.
    engine::Node* price = CreateUINode("Price", panel);
    RectTransform::Of(price)->Anchor({1, 0}, {-30, 30}, {220, 64});
    auto* coin = CreateEmoji("Coin", price, "🪙");
    RectTransform::Of(coin->node())->Anchor({0, 0.5f}, {10, 0}, {56, 56});
    card->costText = CreateText("Cost", price, "", 48, Theme::Ink, true);
    card->costText->hAlign = engine::render::HAlign::Left;
    RectTransform::Of(card->costText->node())->Stretch(76, 0, 0, 0);

    card->buildButton = CreateTownButton("Build Button", row, "Build", 46);
    RectTransform::Of(card->buildButton->node())->Anchor({1, 1}, {-30, -36}, {220, 100});
    // The callback is looked up at the press, so it can be set after Create returns; until then a
    // press does nothing.
    card->buildButton->onClick.Subscribe([card] {
        if (card->onBuildClicked) card->onBuildClicked(card);
    });
    // For a building that is already maxed this returns early and leaves the price empty.
    card->Refresh();
    return card;
}

// Looks the building up by id on each call, so the zone's current entry wins over the copy made at
// creation. The result is never null, but it may point into this card and must not be kept longer
// than the card.
const BuildingData* BuildingUIBehavior::Building() const {
    if (zone_)
        if (const BuildingData* b = zone_->GetBuilding(building_.buildingId)) return b;
    return &building_;
}

int32_t BuildingUIBehavior::Step() const { return zone_ ? BuildingController::GetBuildingStep(*zone_, *Building()) : 0; }

// A building whose MaxUpgrades is 0 counts as maxed from the start, since 0 >= 0.
bool BuildingUIBehavior::IsBuildingMaxed() const { return Step() >= Building()->MaxUpgrades(); }

RectTransform* BuildingUIBehavior::BuildButtonRectTransform() const {
    return buildButton ? RectTransform::Of(buildButton->node()) : nullptr;
}

void BuildingUIBehavior::Refresh() {
    const BuildingData& b = *Building();
    const int32_t step = Step();
    const int32_t total = b.MaxUpgrades();
    // Keeps the price lookup below inside the list, because a maxed building has no next step. The
    // card then keeps its last look until its owner removes it.
    if (step >= total) return;
    if (icon) icon->emoji = BuildingBehavior::SpriteFor(b, step);
    // Uses the same fraction as the star anchors: step 2 of 4 fills 0.5, which ends at the centre
    // of star 2.
    if (fill) fill->fillAmount = total > 0 ? static_cast<float>(step) / static_cast<float>(total) : 0;
    for (size_t i = 0; i < stars.size(); ++i) {
        if (!stars[i]) continue;
        const bool on = static_cast<int32_t>(i) < step;
        stars[i]->emoji = on ? activeStar : inactiveStar;
        stars[i]->emojiTint = on ? engine::Color{1, 1, 1, 1} : inactiveStarTint;
    }
    // The number of steps bought is also the index of the next one: after one purchase upgrades[1]
    // holds the price of the second step. The max guards against a negative step.
    const int32_t cost = b.upgrades[static_cast<size_t>(std::max(0, step))].cost;
    const bool affordable = CurrencyController::HasAmount(CurrencyType::Coins, cost);
    if (costText) {
        costText->text = std::to_string(cost);
        costText->color = affordable ? Theme::Ink : Theme::Danger;
    }
    // Follows the same check as the price colour, so a red price and a disabled button go
    // together.
    SetTownButtonInteractable(buildButton, affordable);
}

// Both glyphs are the same by default, so the emoji alone cannot tell the states apart; the tint's
// alpha does, 1 for a lit star against 0.35. An index past the end or an empty slot reads as not
// active.
bool BuildingUIBehavior::IsStarActive(size_t index) const {
    return index < stars.size() && stars[index] && stars[index]->emoji == activeStar && stars[index]->emojiTint.a >= 1;
}

}  // namespace game
