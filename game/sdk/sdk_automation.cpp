#include "game/sdk/sdk_automation.h"

#include <memory>
#include <string>

#include "engine/automation/automation_state.h"
#include "engine/core/node.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_config.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_runtime.h"

namespace game {

namespace {

using json = nlohmann::json;

SdkRuntime* Runtime() {
    if (auto* live = SdkRuntime::Instance()) return live;
    auto* node = engine::Node::Create("SDK Runtime");
    engine::Node::DontDestroyOnLoad(node);
    return SdkRuntime::Ensure(*node);
}

}  // namespace

void SdkAutomation::StartHost() {
    if (readyToken_ == 0) {
        readyToken_ = SdkHost::AddStateChanged([](SdkHostState state) {
            if (state == SdkHostState::Ready && OnReady) OnReady();
        });
    }
    const int32_t generation = SdkHost::Generation();
    SdkHost::Start();
    if (SdkHost::Generation() == generation) return;  // already on its way
    const int32_t started = SdkHost::Generation();
    Runtime()->Run(SdkConfig::Load(
        [started](const SdkConfig& config) {
            if (SdkHost::Generation() != started) return;
            if (OnConfigured) OnConfigured(config);
            if (!SdkBridge::Initialize(config.RawJson())) {
                SdkHost::Fail("HOST_INIT_FAILED");
                return;
            }
            if (!SdkBridge::InstallBuiltinUi()) SdkDiagnostics::Warn("builtin_ui_unavailable");
            SdkBridge::Bootstrap();
        },
        [started](const std::string& error) {
            if (SdkHost::Generation() != started) return;
            SdkDiagnostics::Error("host_config_failed", error);
            SdkHost::Fail("CONFIG_INVALID");
        }));
}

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
        section["desktop"] = HostState ? HostState() : json(nullptr);
        return section;
    });
    // {"cmd":"host","op":"start"} starts the host; other ops are the platform host's.
    engine::automation::AutomationState::RegisterCommand("host", [](const json& c) -> json {
        if (!c.contains("op") || !c["op"].is_string()) return json{{"ok", false}, {"error", "\"op\" must be a string"}};
        const std::string op = c["op"].get<std::string>();
        if (op == "start") {
            if (!SdkBridge::CanExecute()) return json{{"ok", false}, {"error", "no host on this platform"}};
            StartHost();
            return json{{"ok", true}, {"state", std::string(SdkHost::StateName(SdkHost::State()))}};
        }
        if (!HostCommand) return json{{"ok", false}, {"error", "no host on this platform"}};
        return HostCommand(c);
    });
}

void SdkAutomation::ResetForTests() {
    HostCommand = nullptr;
    HostState = nullptr;
    OnConfigured = nullptr;
    OnReady = nullptr;
    readyToken_ = 0;  // the host's subscribers are reset with it
}

}  // namespace game
