/*
 * Registers the "host" section and the "host" command with the automation channel. The section
 * joins the state of SdkHost with the platform host's own view, and the command handles "start"
 * here and passes other ops to HostCommand. The hooks are read at each request, so they may be
 * installed or replaced after Register.
 */
#include "game/sdk/sdk_automation.h"

#include <memory>
#include <string>

#include "engine/automation/automation_state.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"

namespace game {

using json = nlohmann::json;

void SdkAutomation::Register() {
    engine::automation::AutomationState::Register("host", []() -> json {
        json seen = json::array();
        for (const auto& entry : SdkHost::SeenForAutomation()) seen.push_back(entry);
        json section{{"state", std::string(SdkHost::StateName(SdkHost::State()))},
                     {"generation", SdkHost::Generation()},
                     {"firstSyncSettled", SdkHost::FirstSyncSettled()},
                     {"user", SdkDiagnostics::Hash8(SdkHost::UserId())},
                     {"seen", std::move(seen)},
                     {"hostAvailable", SdkBridge::CanExecute()}};
        // Null without a hook, so the key is present either way.
        section["desktop"] = HostState ? HostState() : json(nullptr);
        return section;
    });
    // {"cmd":"host","op":"start"} starts the host; other ops are the platform host's.
    engine::automation::AutomationState::RegisterCommand("host", [](const json& c) -> json {
        // Checked first because get<std::string>() throws on another type: {"op":5} gets this
        // error as its answer.
        if (!c.contains("op") || !c["op"].is_string()) return json{{"ok", false}, {"error", "\"op\" must be a string"}};
        const std::string op = c["op"].get<std::string>();
        if (op == "start") {
            if (!SdkBridge::CanExecute()) return json{{"ok", false}, {"error", "no host on this platform"}};
            // With nothing to retry the answer is still ok, with "retried" false. The state is
            // read after the attempt and shows its effect.
            const bool retried = RequestStart && RequestStart();
            return json{{"ok", true}, {"retried", retried}, {"state", std::string(SdkHost::StateName(SdkHost::State()))}};
        }
        if (!HostCommand) return json{{"ok", false}, {"error", "no host on this platform"}};
        return HostCommand(c);
    });
}

// Clears the hooks but not the registrations, which then answer as if no platform host were
// installed.
void SdkAutomation::ResetForTests() {
    HostCommand = nullptr;
    HostState = nullptr;
    RequestStart = nullptr;
    PlayerIsDeciding = nullptr;
}

}  // namespace game
