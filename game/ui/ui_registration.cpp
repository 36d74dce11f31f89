/*
 * Ties the interface to startup, automation and tests: it loads the theme and sprites, registers
 * the queue module and the automation sections, and resets the page controller's static state.
 */
#include "game/ui/ui_registration.h"

#include "engine/automation/automation_state.h"
#include "game/core/content_errors.h"
#include "game/core/init_module.h"
#include "game/ui/currency_cloud_automation.h"
#include "game/ui/floating_text_automation.h"
#include "game/ui/sprite_config.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"

namespace game {

// These are statics, so a subscription or scale left by one test would otherwise reach the next.
void ResetUiForTests() {
    UIController::PageOpened.Clear();
    UIController::PageClosed.Clear();
    UIController::PopupOpened.Clear();
    UIController::PopupClosed.Clear();
    UIController::ScaleFactor = 1;
    UIController::safeArea = {};
}

void LoadUiLook(const std::filesystem::path& assets) {
    std::string error;
    if (!Theme::Load(assets / "config" / "theme.json", &error)) ContentErrors::Report(error);
    // Keeps a theme message out of the sprite report. A failed theme does not stop the sprites
    // from loading, so both problems can be reported in one run.
    error.clear();
    if (!LoadSprites(assets / "config" / "sprites.json", &error)) ContentErrors::Report(error);
}

void RegisterUi() {
    InitModuleCatalog::Register("UI Queue", {"UI Queue", false, 0},
                                [](const nlohmann::json&) -> std::unique_ptr<InitModule> {
                                    return std::make_unique<UIQueueInitModule>();
                                });
    RegisterFloatingTextAutomation();
    RegisterCurrencyCloudAutomation();
    // What waits to be shown: a script waits for "pending" 0 and "busy" false before it looks.
    engine::automation::AutomationState::Register("popupQueue", []() -> nlohmann::json {
        // Looked up on each query, because the queue is created and destroyed separately from this
        // registration.
        const UIQueueController* queue = UIQueueController::instance;
        if (!queue) return nullptr;
        // Both values matter: pending drops to 0 as soon as the last batch is taken, while busy
        // stays true until that batch is done.
        return {{"pending", queue->pending.size()}, {"busy", queue->isBusy}};
    });
}

}  // namespace game
