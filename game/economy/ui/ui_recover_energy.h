#pragma once
#include <functional>
#include <string>

#include "engine/core/node.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// The energy recovery popup: one free refill the first time, refills for gems afterwards, and
// how long regeneration would take to fill up.
class UIRecoverEnergy : public UIPage {
public:
    static constexpr const char* FULL_TEXT = "Energy is full";
    static constexpr const char* RECOVER_TEXT = "You'll recover {0} in {1}";
    static constexpr const char* NOT_ENOUGH_GEMS_TEXT = "Not enough gems";
    static constexpr const char* NOT_ENOUGH_GEMS_KEY = "energy.recover.not_enough_gems";

    static UIRecoverEnergy* Create(engine::Node* parent);
    static void Show();
    // For the spawner, when a spawn is refused for lack of energy.
    static void ShowRecoverPopup() { Show(); }

    // Opens the store over the game for a player short of gems; set by the store once it is
    // there. Unset, a paid refill without the gems shows the toast "Not enough gems", leaves
    // the popup open and changes nothing.
    static inline std::function<void()> openStoreOverlay;

    engine::ui::Image* backgroundImage = nullptr;
    engine::ui::RectTransform* panelRectTransform = nullptr;
    engine::ui::Button* closeButton = nullptr;
    engine::ui::Button* freeButton = nullptr;
    engine::ui::Button* paidButton = nullptr;
    engine::ui::Text* amountText = nullptr;
    engine::ui::Text* recoverText = nullptr;
    float fadeIntensity = 0.55f;

    bool IsPopup() const override { return true; }
    void Init() override;
    void OnShow() override;
    void OnHide() override;

    // "Energy is full", or what regeneration restores and how long it takes.
    static std::string RecoveryText();
    void RedrawRecoveryText();

private:
    void RedrawButtons();
    void OnFreeClicked();
    void OnPaidClicked();
    void ShowNotEnoughGems();
    void Close();
    engine::Routine RedrawLoop();
    engine::RoutineHandle redraw_;
    float restY_ = 0;
};

}  // namespace game
