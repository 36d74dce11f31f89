/*
 * Turns raw host events into one readiness state and passes each named event on to the in-game
 * subscribers. Start subscribes to the bridge; from then on OnRawEvent parses the payload, updates
 * the state through SetState and only then calls the event handlers, so they read a state that
 * already counts the event. Ready needs two facts kept in shared flags: the bootstrap-ready event
 * has come and the first cloud sync has settled. The second also decides whether a stop is
 * forwarded to the host.
 */
#include "game/sdk/sdk_host.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_payload_limits.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;

// A member read as text; absent (or not text) reads as empty.
std::string TextField(const Json& payload, const char* name) {
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The sizes are compared first because std::equal with three iterators would read past a shorter
// `b`.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The seen list is for automation only; a long session must not grow it without end.
constexpr size_t MaxSeen = 256;

}  // namespace

std::string_view SdkHost::StateName(SdkHostState state) {
    switch (state) {
        case SdkHostState::NotStarted: return "NotStarted";
        case SdkHostState::Initializing: return "Initializing";
        case SdkHostState::WaitingTerms: return "WaitingTerms";
        case SdkHostState::WaitingLogin: return "WaitingLogin";
        case SdkHostState::Bootstrapping: return "Bootstrapping";
        case SdkHostState::Ready: return "Ready";
        case SdkHostState::Blocked: return "Blocked";
        case SdkHostState::Failed: return "Failed";
        case SdkHostState::SignedOut: return "SignedOut";
    }
    return "Unknown";
}

// Does nothing while a start is under way or done; from NotStarted, Blocked, Failed or SignedOut
// it begins afresh.
void SdkHost::Start() {
    switch (state_) {
        case SdkHostState::Initializing:
        case SdkHostState::WaitingTerms:
        case SdkHostState::WaitingLogin:
        case SdkHostState::Bootstrapping:
        case SdkHostState::Ready:
            return;
        default:
            break;
    }
    ++generation_;
    // Cleared before subscribing, so that the first event is not judged by flags left from an
    // earlier start.
    cloudSawProgress_ = false;
    cloudHadError_ = false;
    bootstrapReady_ = false;
    firstSyncSettled_ = false;
    cloudSyncState_.clear();
    userId_.clear();
    SdkDiagnostics::HostUserIdFallback = [] { return userId_; };
    SdkBridge::Subscribe([](const std::string& event, const std::string& payload) { OnRawEvent(event, payload); });
    SetState(SdkHostState::Initializing);
}

// State subscribers stay and hear SignedOut, by which time the user id is empty and the generation
// has moved on.
void SdkHost::Stop() {
    SdkBridge::Unsubscribe();
    ResetSubscribers();
    userId_.clear();
    firstSyncSettled_ = false;
    ++generation_;
    bootstrapReady_ = false;
    SetState(SdkHostState::SignedOut);
}

void SdkHost::Fail(std::string_view code) {
    SdkDiagnostics::Error("host_init_failed", code);
    SetState(SdkHostState::Failed);
}

void SdkHost::ResetSubscribers() { eventHandlers_.clear(); }

// Tokens start at 1, so 0 can mean that nothing was added. Both handler lists draw on one counter.
SdkHost::Token SdkHost::AddStateChanged(StateHandler handler) {
    if (!handler) return 0;
    stateHandlers_.emplace_back(nextToken_, std::move(handler));
    return nextToken_++;
}

void SdkHost::RemoveStateChanged(Token token) {
    std::erase_if(stateHandlers_, [&](const auto& entry) { return entry.first == token; });
}

SdkHost::Token SdkHost::AddSdkEvent(EventHandler handler) {
    if (!handler) return 0;
    eventHandlers_.emplace_back(nextToken_, std::move(handler));
    return nextToken_++;
}

void SdkHost::RemoveSdkEvent(Token token) {
    std::erase_if(eventHandlers_, [&](const auto& entry) { return entry.first == token; });
}

void SdkHost::SetState(SdkHostState next) {
    // Ready asked for too early becomes Bootstrapping. For example, BootstrapReady after a LOADING
    // event stops at Bootstrapping, and the IDLE that follows sets firstSyncSettled_ and asks
    // again, this time with success.
    if (next == SdkHostState::Ready && !(bootstrapReady_ && firstSyncSettled_)) next = SdkHostState::Bootstrapping;
    if (next == state_) return;
    state_ = next;
    SdkDiagnostics::Info("state=" + std::string(StateName(next)));
    // A copy: a handler may add or remove handlers while it runs.
    const auto handlers = stateHandlers_;
    // The first handler that throws ends the round: the state stays changed, but handlers after it
    // do not hear of this change.
    for (const auto& [token, handler] : handlers) {
        try {
            handler(next);
        } catch (const std::exception& e) {
            SdkDiagnostics::Error("state_handler_failed", SdkDiagnostics::TypeName(e));
            return;
        } catch (...) {
            SdkDiagnostics::Error("state_handler_failed", "unknown");
            return;
        }
    }
}

// A stage not named here leaves the state as it is, and "ready" still has to pass the check in
// SetState.
void SdkHost::ApplyStage(const std::string& stage) {
    if (stage == "config_validating" || stage == "legal_fetching") {
        SetState(SdkHostState::Initializing);
    } else if (stage == "waiting_terms_acceptance" || stage == "terms_gate") {
        SetState(SdkHostState::WaitingTerms);
    } else if (stage == "authenticating" || stage == "silent_signing_in" || stage == "waiting_interactive_login") {
        SetState(SdkHostState::WaitingLogin);
    } else if (stage == "billing_initializing" || stage == "order_recovering" || stage == "cloud_syncing") {
        SetState(SdkHostState::Bootstrapping);
    } else if (stage == "ready") {
        SetState(SdkHostState::Ready);
    } else if (stage == "blocked_pre_login") {
        SetState(SdkHostState::Blocked);
    } else if (stage == "failed") {
        SetState(SdkHostState::Failed);
    }
}

void SdkHost::ApplyCloudSync(const Json& payload) {
    const std::string state = TextField(payload, "state");
    const std::string errorCode = TextField(payload, "errorCode");
    cloudSyncState_ = state;
    if (state == "LOADING" || state == "MERGING") {
        cloudSawProgress_ = true;
        return;
    }
    // IDLE or DIRTY settles the first sync here only after LOADING or MERGING was seen; an IDLE
    // before that proves no sync.
    if ((state == "IDLE" || state == "DIRTY") && cloudSawProgress_) {
        firstSyncSettled_ = true;
        // Only from Bootstrapping, so that a sync ending late does not lift Blocked or Failed to
        // Ready.
        if (bootstrapReady_ && state_ == SdkHostState::Bootstrapping) SetState(SdkHostState::Ready);
        return;
    }
    if (!errorCode.empty() || state == "ERROR") {
        // Keeps a later BootstrapReady from taking the sync as settled; then only LOADING or
        // MERGING followed by IDLE or DIRTY settles it.
        cloudHadError_ = true;
        SdkDiagnostics::Warn("cloud_sync_error", !errorCode.empty() ? errorCode : state);
    }
}

void SdkHost::OnRawEvent(const std::string& event, const std::string& payloadJson) {
    if (event.empty()) return;
    // A blank, refused or non-object payload is handled as {}, so the event still counts:
    // BootstrapReady would then leave an empty user id.
    Json payload = Json::object();
    if (!IsBlank(payloadJson)) {
        std::string error;
        Json parsed;
        if (SdkPayloadLimits::Parse(payloadJson, SdkPayloadLimits::Kind::Event, parsed, error) && parsed.is_object()) {
            payload = std::move(parsed);
        } else {
            SdkDiagnostics::Warn("payload_parse_failed", event);
        }
    }

    // Keeps the first 256 entries and drops later ones. An entry may carry its detail, as in
    // "CloudSyncStateChanged:IDLE".
    if (seen_.size() < MaxSeen) {
        std::string entry = event;
        if (event == "BootstrapProgress") entry += ":" + TextField(payload, "stage");
        if (event == "CloudSyncStateChanged") entry += ":" + TextField(payload, "state");
        seen_.push_back(std::move(entry));
    }

    if (event == "SdkLog") {
        if (EqualsIgnoringCase(TextField(payload, "level"), "error")) {
            SdkDiagnostics::Warn("sdk_log_error", TextField(payload, "tag"));
        }
    } else if (event == "BootstrapReady") {
        userId_ = TextField(payload, "userId");
        bootstrapReady_ = true;
        // With no sync progress and no error seen there is nothing to wait for. This must precede
        // SetState, which would otherwise turn Ready into Bootstrapping.
        if (!cloudSawProgress_ && !cloudHadError_) firstSyncSettled_ = true;
        SetState(SdkHostState::Ready);
    } else if (event == "BootstrapBlocked") {
        SetState(SdkHostState::Blocked);
    } else if (event == "BootstrapProgress") {
        ApplyStage(TextField(payload, "stage"));
    } else if (event == "TermsRequired") {
        SetState(SdkHostState::WaitingTerms);
    } else if (event == "CloudSyncStateChanged") {
        ApplyCloudSync(payload);
    } else if (event == "OnInitResult") {
        const auto ok = payload.find("ok");
        if (ok != payload.end() && ok->is_boolean() && !ok->get<bool>()) SetState(SdkHostState::Failed);
    }

    // A copy, as in SetState: handlers added or removed during the round count from the next
    // event.
    const auto handlers = eventHandlers_;
    for (const auto& [token, handler] : handlers) {
        try {
            handler(event, payload);
        } catch (const std::exception& e) {
            SdkDiagnostics::Error("event_dispatch_failed", event + ":" + SdkDiagnostics::TypeName(e));
            return;
        } catch (...) {
            SdkDiagnostics::Error("event_dispatch_failed", event + ":unknown");
            return;
        }
    }
}

void SdkHost::ForwardResume() { SdkBridge::OnHostResume(); }
void SdkHost::ForwardPause() { SdkBridge::OnHostPause(); }

void SdkHost::ForwardStop() {
    if (firstSyncSettled_) {
        SdkBridge::OnHostStop();
    } else {
        SdkDiagnostics::Info("host_stop_suppressed", "first_sync_unsettled");
    }
}

// Destroy goes out even when ForwardStop held the stop back.
void SdkHost::ForwardDestroy() {
    ForwardPause();
    ForwardStop();
    SdkBridge::OnHostDestroy();
}

// Sets the state silently and leaves nextToken_ running, so a token from before the reset cannot
// match a newer handler.
void SdkHost::ResetForTests() {
    state_ = SdkHostState::NotStarted;
    userId_.clear();
    firstSyncSettled_ = false;
    cloudSyncState_.clear();
    generation_ = 0;
    cloudSawProgress_ = cloudHadError_ = bootstrapReady_ = false;
    stateHandlers_.clear();
    eventHandlers_.clear();
    seen_.clear();
}

}  // namespace game
