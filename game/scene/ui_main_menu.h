#pragma once
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class CanvasGroup;
}  // namespace engine::ui

namespace game {

// The town page: the current zone's buildings and the button back to the board.
class UIMainMenu : public UIPage {
public:
    static UIMainMenu* Create(engine::Node* parent);
    void Init() override;
    void OnShow() override;
    void OnHide() override;

    engine::Node* townArea = nullptr;  // the zone view is built inside it
    engine::ui::Button* backButton = nullptr;

private:
    engine::ui::CanvasGroup* group_ = nullptr;
};

}  // namespace game
