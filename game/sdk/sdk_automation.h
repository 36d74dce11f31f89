#pragma once
#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "game/sdk/sdk_config.h"

namespace game {

// The "host" part of the automation channel: the state section (the host state machine and,
// through the hook below, the platform host's own view) and {"cmd":"host","op":...}. The op
// "start" brings the host up the way the game does; every other op goes to the platform host.
class SdkAutomation {
public:
    static void Register();
    // Installed by whoever made the host object (the desktop host's knobs and session).
    static inline std::function<nlohmann::json(const nlohmann::json& command)> HostCommand;
    static inline std::function<nlohmann::json()> HostState;
    // The start the "start" op runs: configuration, initialize, built-in screens, bootstrap.
    static void StartHost();
    // Called once the configuration has been read, before the host is initialised: where the
    // composition root makes and registers the services over the host. Again after every start.
    static inline std::function<void(const SdkConfig&)> OnConfigured;
    // Called when the host state machine reaches Ready.
    static inline std::function<void()> OnReady;
    static void ResetForTests();

private:
    static inline uint64_t readyToken_ = 0;
};

}  // namespace game
