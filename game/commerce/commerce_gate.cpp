#include "game/commerce/commerce_gate.h"

#include <exception>
#include <utility>

#include "game/economy/currency_controller.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_runtime.h"

namespace game {

namespace {

std::string KeyOf(const CommerceGate::Payload& payload) {
    const auto it = payload.find("transactionKey");
    if (it == payload.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace

CommerceGate::CommerceGate(Handler release) : release_(std::move(release)) {}

CommerceGate::~CommerceGate() { watch_.Stop(); }

bool CommerceGate::Holds(const std::string& event) {
    return event == "PurchaseVerified" || event == "PurchaseFinished";
}

bool CommerceGate::HostAndEconomyReady() {
    return SdkHost::IsReady() && SdkHost::FirstSyncSettled() && CurrencyController::IsInitialized() &&
           CurrencyController::GetCurrency(CurrencyType::Gems) != nullptr;
}

bool CommerceGate::IsOpen() const { return hasOpened_ && openGeneration_ == SdkHost::Generation(); }

void CommerceGate::Open() {
    explicitlyOpened_ = true;
    explicitGeneration_ = SdkHost::Generation();
    TryRelease();
}

bool CommerceGate::IsDuplicate(const std::string& event, const std::string& key) const {
    if (key.empty()) return false;
    for (const Held& entry : held_)
        if (entry.event == event && entry.key == key) return true;
    return false;
}

void CommerceGate::DropOtherSessions() {
    if (releasing_) return;
    const int32_t generation = SdkHost::Generation();
    const size_t dropped = std::erase_if(held_, [generation](const Held& e) { return e.generation != generation; });
    if (dropped > 0) SdkDiagnostics::Info("commerce_gate_dropped_stale", "count=" + std::to_string(dropped));
}

void CommerceGate::Submit(const std::string& event, const Payload& payload) {
    if (!Holds(event)) {
        if (release_) release_(event, payload);
        return;
    }
    // While a replay runs, a new result queues behind what is still held, so the order stays.
    if (!releasing_ && TryRelease()) {
        if (release_) release_(event, payload);
        return;
    }
    DropOtherSessions();
    std::string key = KeyOf(payload);
    if (IsDuplicate(event, key)) {
        SdkDiagnostics::Info("commerce_gate_duplicate", event + " tx=" + SdkDiagnostics::Hash8(key));
        return;
    }
    if (held_.size() >= MaxHeld) {
        SdkDiagnostics::Warn("commerce_gate_full", event);
        return;
    }
    held_.push_back(Held{event, payload, std::move(key), SdkHost::Generation()});
    if (!releasing_) {
        SdkDiagnostics::Info("commerce_gate_holding", event + " held=" + std::to_string(held_.size()));
        WatchUntilOpen();
    }
}

bool CommerceGate::TryRelease() {
    if (IsOpen()) return true;
    if (releasing_) return false;
    if (!HostAndEconomyReady()) return false;
    const int32_t generation = SdkHost::Generation();
    if (waitsForOpen_ && !(explicitlyOpened_ && explicitGeneration_ == generation)) return false;
    DropOtherSessions();
    hasOpened_ = true;
    openGeneration_ = generation;
    SdkDiagnostics::Info("commerce_gate_open", "held=" + std::to_string(held_.size()));
    releasing_ = true;
    // A handler may end the session (a sign-out from a tip's button); what is left then waits
    // for the next opening of its own session, which never comes, and is dropped there.
    while (!held_.empty() && openGeneration_ == SdkHost::Generation()) {
        Held next = std::move(held_.front());
        held_.pop_front();
        // One result that fails must not keep the rest (or the gate) stuck; the host sends it again.
        try {
            if (release_) release_(next.event, next.payload);
        } catch (const std::exception& e) {
            SdkDiagnostics::Error("commerce_gate_release_failed", next.event + ":" + SdkDiagnostics::TypeName(e));
        } catch (...) {
            SdkDiagnostics::Error("commerce_gate_release_failed", next.event + ":unknown");
        }
    }
    releasing_ = false;
    return IsOpen();
}

void CommerceGate::Reset() {
    watch_.Stop();
    held_.clear();
    hasOpened_ = false;
    explicitlyOpened_ = false;
}

void CommerceGate::WatchUntilOpen() {
    // The currencies appear without an event of their own, after the host's start-up module; a
    // frame watch makes sure what is held does not wait for an unrelated host event.
    if (watch_.IsRunning()) return;
    if (SdkRuntime* runtime = SdkRuntime::Instance()) watch_ = runtime->Run(Watch());
}

engine::Routine CommerceGate::Watch() {
    while (!held_.empty() && !TryRelease()) co_await engine::NextFrame();
}

}  // namespace game
