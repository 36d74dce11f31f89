#pragma once
#include <functional>

#include <nlohmann/json.hpp>

namespace game {

// The "host" part of the automation channel: the state section (the host state machine and,
// through the hook below, the platform host's own view) and {"cmd":"host","op":...}. The op
// "start" retries a start-up that failed; every other op goes to the platform host.
class SdkAutomation {
public:
    static void Register();
    // Installed by whoever made the host object (the desktop host's knobs and session).
    static inline std::function<nlohmann::json(const nlohmann::json& command)> HostCommand;
    static inline std::function<nlohmann::json()> HostState;
    // The "start" op: another attempt when the start-up waits on the player's retry (installed by
    // the start-up module's folder). False when there is nothing to retry.
    static inline std::function<bool()> RequestStart;
    // Whether the host's own screens wait for the player right now (installed with the screens):
    // that time is the player's, so a headless script's waits count it.
    static inline std::function<bool()> PlayerIsDeciding;
    static void ResetForTests();
};

}  // namespace game
