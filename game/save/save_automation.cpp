/*
 * Exposes the save system to automation: a snapshot section that reports the default file's state,
 * and a command that triggers a save. Both reach the save system through the current controller
 * instance, and a counter fed by the saved event links the two.
 */
#include "game/save/save_automation.h"

#include "engine/automation/automation_state.h"
#include "game/save/save_controller.h"

namespace game {

using nlohmann::json;

namespace {
int g_savesObserved = 0;
}

void RegisterSaveAutomation() {
    // Registering again must not add a second subscriber, or one save would count twice.
    static bool subscribed = false;
    if (!subscribed) {
        subscribed = true;
        SaveController::OnSaved.Subscribe([] { ++g_savesObserved; });
    }
    engine::automation::AutomationState::Register("save", []() -> json {
        auto* c = SaveController::instance;
        // The section is null until a load has finished and a default file exists.
        if (!c || !c->manager->IsSaveLoaded || !c->manager->defaultFile) return nullptr;
        const auto& file = *c->manager->defaultFile;
        json keys = json::array();
        for (auto& container : file.Containers()) keys.push_back(container->Key());
        return json{{"saveCount", file.SaveCount()},
                    {"lastSavedUnix", file.LastSavedUnix()},
                    {"savesThisRun", g_savesObserved},
                    {"dirty", file.IsDirty()},
                    {"containers", keys}};
    });
    // {"cmd":"save"} saves what changed; {"cmd":"save","force":true} writes every loaded file.
    engine::automation::AutomationState::RegisterCommand("save", [](const json& c) -> json {
        if (!SaveController::instance) return json{{"ok", false}, {"error", "the save controller is not running"}};
        bool force = c.contains("force") && c["force"].is_boolean() && c["force"].get<bool>();
        // Threads stay on unless "background" is exactly false: a missing key or a value like 0
        // leaves them on.
        bool threads = !(c.contains("background") && c["background"].is_boolean() && !c["background"].get<bool>());
        SaveController::Save(force, threads);
        return json{{"ok", true}};
    });
}

}  // namespace game
