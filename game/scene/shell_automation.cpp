/*
 * Registers two callbacks that read a global controller each time they are asked and answer in
 * JSON, with null while that controller does not exist.
 */
#include "game/scene/shell_automation.h"

#include "engine/automation/automation_state.h"
#include "game/scene/game_controller.h"
#include "game/ui/ui_controller.h"

namespace game {

using nlohmann::json;

void RegisterShellAutomation() {
    engine::automation::AutomationState::Register("pages", []() -> json {
        auto* c = UIController::instance;
        if (!c) return nullptr;
        json displayed = json::array(), popups = json::array();
        for (auto* page : c->pages)
            if (page->IsPageDisplayed()) displayed.push_back(page->TypeName());
        // Goes through the page list rather than the popup set, so names come out in page order.
        // The two tests are independent, and one page can appear under both.
        for (auto* page : c->pages)
            if (c->popupWindows.count(page)) popups.push_back(page->TypeName());
        return json{{"displayed", displayed}, {"popups", popups}};
    });
    engine::automation::AutomationState::Register("mode", []() -> json {
        if (!GameController::instance) return nullptr;
        return GameController::IsBuildingActive() ? "town" : "board";
    });
}

}  // namespace game
