#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/sdk/sdk_host_state.h"

namespace game {

// The host's start-up as one readiness state for the game. Host events arrive here on the main
// thread (through the bridge's subscription) and move the state; each is then handed on, its
// payload parsed, to the in-game subscribers. Main thread only.
class SdkHost {
public:
    using StateHandler = std::function<void(SdkHostState)>;
    using EventHandler = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;
    using Token = uint64_t;

    static SdkHostState State() { return state_; }
    static bool IsReady() { return state_ == SdkHostState::Ready; }
    static const std::string& UserId() { return userId_; }
    static bool FirstSyncSettled() { return firstSyncSettled_; }
    // The state of the last CloudSyncStateChanged event ("IDLE", "LOADING", ...); "" before any
    // in this start (automation).
    static const std::string& CloudSyncState() { return cloudSyncState_; }
    // Changes at every start and stop: work stamped with an older value is dropped.
    static int32_t Generation() { return generation_; }

    static void Start();
    static void Stop();
    static void Fail(std::string_view code);
    // Empties the event subscribers; state subscribers stay.
    static void ResetSubscribers();

    static Token AddStateChanged(StateHandler handler);
    static void RemoveStateChanged(Token token);
    static Token AddSdkEvent(EventHandler handler);
    static void RemoveSdkEvent(Token token);

    static void ForwardResume();
    static void ForwardPause();
    // The host may upload on stop; before the first sync settled that could overwrite the cloud
    // copy with a save that has not been reconciled yet.
    static void ForwardStop();
    static void ForwardDestroy();

    // One raw host event (what the bridge subscription delivers).
    static void OnRawEvent(const std::string& event, const std::string& payloadJson);

    // The names of the events and stages seen since the last reset, in order (automation).
    static const std::vector<std::string>& SeenForAutomation() { return seen_; }
    static std::string_view StateName(SdkHostState state);

    static void ResetForTests();

private:
    static void SetState(SdkHostState next);
    static void ApplyStage(const std::string& stage);
    static void ApplyCloudSync(const nlohmann::ordered_json& payload);

    static inline SdkHostState state_ = SdkHostState::NotStarted;
    static inline std::string userId_;
    static inline bool firstSyncSettled_ = false;
    static inline std::string cloudSyncState_;
    static inline int32_t generation_ = 0;
    static inline bool cloudSawProgress_ = false;
    static inline bool cloudHadError_ = false;
    static inline bool bootstrapReady_ = false;
    static inline Token nextToken_ = 1;
    static inline std::vector<std::pair<Token, StateHandler>> stateHandlers_;
    static inline std::vector<std::pair<Token, EventHandler>> eventHandlers_;
    static inline std::vector<std::string> seen_;
};

}  // namespace game
