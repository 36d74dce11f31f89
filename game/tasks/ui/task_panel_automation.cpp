/*
 * Adds a "taskPanel" section to the automation state, built from the live panel's cards whenever
 * the registered callback runs.
 */
#include "game/tasks/ui/task_panel_automation.h"

#include "engine/automation/automation_state.h"
#include "game/tasks/ui/task_card_view.h"
#include "game/tasks/ui/ui_task_panel.h"

namespace game {

void RegisterTaskPanelAutomation() {
    engine::automation::AutomationState::Register("taskPanel", []() -> nlohmann::json {
        UITaskPanel* panel = UITaskPanel::Instance;
        // Without a live panel the section is JSON null, which a reader can tell from a panel
        // whose "cards" array is empty.
        if (!panel) return nullptr;
        nlohmann::json cards = nlohmann::json::array();
        for (UITaskCard* card : panel->Cards())
            cards.push_back({{"kind", card->Kind()},
                             {"id", card->Id()},
                             {"width", card->PreferredWidth()},
                             {"ready", card->Ready()}});
        return {{"cards", std::move(cards)}};
    });
}

}  // namespace game
