#pragma once
#include <string>

#include "engine/core/event.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class CanvasGroup;
class Image;
}  // namespace engine::ui

namespace game {

// The board page: the strip of order cards, the merge board and the button that goes to the town.
class UIGame : public UIPage {
public:
    // The town button was pressed; the game controller switches to the town.
    static inline engine::Event<> OnTownRequested;

    static UIGame* Create(engine::Node* parent);
    void Init() override;
    void OnShow() override;
    void OnHide() override;
    // The picture shown large and faded behind the board (the town hands over its zone's).
    void SetBackground(const std::string& emoji);

    engine::Node* boardArea = nullptr;      // the board is built inside it
    engine::Node* taskArea = nullptr;       // the strip between the header and the board; the orders' cards go here
    class MergeGrid* grid = nullptr;
    class UISelectionPanel* selectionPanel = nullptr;
    engine::ui::Button* mapButton = nullptr;
    engine::ui::Image* zoneBackground = nullptr;

private:
    engine::ui::CanvasGroup* group_ = nullptr;
};

}  // namespace game
