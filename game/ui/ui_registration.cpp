#include "game/ui/ui_registration.h"

#include "game/core/init_module.h"
#include "game/ui/currency_cloud_automation.h"
#include "game/ui/floating_text_automation.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"

namespace game {

void ResetUiForTests() {
    UIController::PageOpened.Clear();
    UIController::PageClosed.Clear();
    UIController::PopupOpened.Clear();
    UIController::PopupClosed.Clear();
    UIController::ScaleFactor = 1;
    UIController::safeArea = {};
}

void RegisterUi() {
    InitModuleCatalog::Register("UI Queue", {"UI Queue", false, 0},
                                [](const nlohmann::json&) -> std::unique_ptr<InitModule> {
                                    return std::make_unique<UIQueueInitModule>();
                                });
    RegisterFloatingTextAutomation();
    RegisterCurrencyCloudAutomation();
}

}  // namespace game
