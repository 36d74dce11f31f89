#pragma once
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/core/ref.h"
#include "game/town/data/zone_data.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class CanvasGroup;
class Image;
class RectTransform;
class ScrollRect;
class Text;
}  // namespace engine::ui

namespace game {

class BuildingUIBehavior;
class ZoneBehavior;

// The building list: a card for every building of the zone that still has a step to buy.
class UIBuilding : public UIPage {
public:
    static constexpr const char* EMPTY_TEXT = "Everything here is rebuilt!";
    static constexpr float BACKGROUND_FADE = 0.2f;

    static UIBuilding* Create(engine::Node* parent);
    // Refreshes the cards (the maxed ones go) and shows the list.
    static void Show();

    engine::ui::Image* backgroundImage = nullptr;
    engine::ui::RectTransform* panelRectTransform = nullptr;
    engine::ui::Button* closeButton = nullptr;
    engine::ui::ScrollRect* scrollView = nullptr;
    engine::ui::Text* emptyText = nullptr;
    float fadeIntensity = 0.55f;

    bool IsPopup() const override { return true; }
    void Init() override;
    void OnShow() override;
    void OnHide() override;
    void OnDestroy() override;

    // One card per building of the zone view (or zone) with a step left, in order.
    void SpawnCards(const ZoneBehavior* zoneView);
    void SpawnCards(const ZoneData* zone);
    // Drops the cards of maxed buildings and refreshes the others.
    void RefreshCards();
    BuildingUIBehavior* FindCard(const std::string& buildingId) const;
    std::vector<BuildingUIBehavior*> Cards() const;
    const ZoneData* CardsZone() const { return zone_; }

private:
    void ClearCards();
    void UpdateEmptyState();
    void OnBuildClicked(BuildingUIBehavior* card);
    void Close();

    const ZoneData* zone_ = nullptr;
    std::vector<Ref<BuildingUIBehavior>> cards_;
    engine::Subscription coins_;
    float restY_ = 0;
};

}  // namespace game
