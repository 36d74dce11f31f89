/*
 * Registers two callbacks that look up the controller when they run, so neither keeps a pointer to
 * it and both give an empty list while there is none.
 */
#include "game/ui/floating_text_automation.h"

#include "engine/automation/automation_state.h"
#include "game/ui/floating_text_behavior.h"
#include "game/ui/floating_text_controller.h"

namespace game {

void RegisterFloatingTextAutomation() {
    using nlohmann::json;
    engine::automation::AutomationState::Register("notices", [] {
        json list = json::array();
        if (auto* c = FloatingTextController::instance)
            for (const Notice& n : c->notices()) list.push_back(n.Text);
        return list;
    });
    engine::automation::AutomationState::Register("floatingTexts", [] {
        json list = json::array();
        // Instances() also returns pooled ones at rest, hence the check for an active node; two
        // visible copies of one case give two entries.
        if (auto* c = FloatingTextController::instance)
            for (const FloatingTextCase& fc : c->floatingTextCases)
                for (FloatingTextBehavior* b : fc.Instances())
                    if (b->node() && b->node()->activeInHierarchy())
                        list.push_back({{"name", fc.name}, {"text", b->CurrentText()}});
        return list;
    });
}

}  // namespace game
