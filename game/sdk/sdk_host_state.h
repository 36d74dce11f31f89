#pragma once
#include <cstdint>

namespace game {

// Where the host's start-up stands, as the game tracks it. The values are persisted in logs and
// compared by number, so they never change.
enum class SdkHostState : int32_t {
    NotStarted = 0,
    Initializing = 1,
    WaitingTerms = 2,
    WaitingLogin = 3,
    Bootstrapping = 4,
    Ready = 5,
    Blocked = 6,
    Failed = 7,
    SignedOut = 8,
};

}  // namespace game
