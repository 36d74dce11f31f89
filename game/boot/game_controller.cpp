#include "game/boot/game_controller.h"

#include "engine/core/log.h"
#include "game/ui/pages/ui_game.h"
#include "game/ui/pages/ui_header.h"
#include "game/ui/pages/ui_main_menu.h"
#include "game/ui/ui_controller.h"

namespace game {

void GameController::Awake() {
    instance = this;
    isBuildingActive = false;
    floatingText = nullptr;
    currencyCloud = nullptr;
    // Scene controllers live on this object; later subsystems add theirs to this list in order.
    if (uiController) {
        uiController->Init();
        uiController->InitPages();
    } else {
        engine::PlatformLog::Error("[GameController]: No UIController in the game scene.");
    }
}

void GameController::Start() {
    // The first-start tutorial decides the mode at boot once it exists; a new player starts on
    // the board.
    isBuildingActive = false;
    if (isBuildingActive) UIController::ShowPage<UIMainMenu>();
    else UIController::ShowPage<UIGame>();
    UIController::ShowPage<UIHeader>();
}

void GameController::OnDestroy() {
    if (instance == this) instance = nullptr;
}

void GameController::SetBuildingActive(bool active) {
    if (active == isBuildingActive) return;
    isBuildingActive = active;
    engine::Checkpoint::Log(std::string("Building mode: ") + (active ? "True" : "False"));
    if (active) {
        UIController::HidePage<UIGame>();
        UIController::ShowPage<UIMainMenu>();
    } else {
        UIController::HidePage<UIMainMenu>();
        UIController::ShowPage<UIGame>();
    }
}

}  // namespace game
