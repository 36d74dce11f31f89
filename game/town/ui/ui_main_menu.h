#pragma once
#include "engine/core/event.h"
#include "game/core/ref.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class CanvasGroup;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

struct ZoneData;
class ZoneBehavior;

// The town page: the street of the zone the player is in with its buildings, and the buttons
// back to the board, to the building list and to the zone list.
class UIMainMenu : public UIPage {
public:
    // The board button was pressed; the game controller switches back to the board.
    static inline engine::Event<> OnBoardRequested;

    static UIMainMenu* Create(engine::Node* parent);
    void Init() override;
    void OnShow() override;
    void OnHide() override;
    void OnDestroy() override;

    engine::Node* townArea = nullptr;  // the zone view is built inside it
    engine::ui::Text* zoneTitle = nullptr;
    engine::ui::Button* backButton = nullptr;
    engine::ui::Button* buildButton = nullptr;
    engine::ui::Button* zonesButton = nullptr;

    engine::ui::RectTransform* BackButtonRectTransform() const;
    engine::ui::RectTransform* BuildButtonRectTransform() const;

    // Shows the zone's street unless it is the one shown already; rebuilds the building list.
    void DisplayZone(const ZoneData* zone);
    const ZoneData* DisplayedZone() const { return zone_; }
    ZoneBehavior* ZoneView() const { return zoneView_.get(); }

private:
    engine::ui::CanvasGroup* group_ = nullptr;
    const ZoneData* zone_ = nullptr;
    Ref<ZoneBehavior> zoneView_;
    engine::Subscription zoneChanged_;
};

}  // namespace game
