/*
 * Wraps the bridge client so that a failing host call ends as a diagnostics entry and a fallback
 * value. Operations pass through Guarded, which installs the diagnostics hooks, checks that a host
 * is possible here and catches what the call throws. Events come back through one forwarder
 * registered with the client, which hands them to a single subscriber. The subscriber, the
 * forwarder's token and the snapshot adapter are plain variables without a lock, so they belong to
 * the main thread, where events are delivered.
 */
#include "game/sdk/sdk_bridge.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "game/sdk/main_thread_dispatcher.h"
#include "game/sdk/pellum_sdk_snapshot_provider.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_diagnostics.h"

namespace game {

namespace {

// One slot, not a list: a second subscriber replaces the first.
SdkBridge::EventHandler g_external;
// 0 while nothing is registered with the client.
PellumSdkVantor::HandlerToken g_forwarder = 0;
std::shared_ptr<PellumSdkSnapshotProvider> g_adapter;
bool g_hooksInstalled = false;

// Forwards all four calls, including the two that have a default in the base class. Without its
// override HasPersistableData would answer false whatever the source says, and MigrateSnapshot
// would return its input unchanged.
class SnapshotAdapter final : public PellumSdkSnapshotProvider {
public:
    explicit SnapshotAdapter(std::shared_ptr<ISdkSnapshotSource> source) : source_(std::move(source)) {}
    std::string BuildSnapshot() override { return source_->BuildSnapshot(); }
    void ApplySnapshot(const std::string& dataJson) override { source_->ApplySnapshot(dataJson); }
    std::string MigrateSnapshot(const std::string& dataJson) override { return source_->MigrateSnapshot(dataJson); }
    bool HasPersistableData(const std::string& dataJson) override { return source_->HasPersistableData(dataJson); }

private:
    std::shared_ptr<ISdkSnapshotSource> source_;
};

// The diagnostics learn who is signed in, and where telemetry goes, from the bridge.
void InstallHooks() {
    if (g_hooksInstalled) return;
    g_hooksInstalled = true;
    // Goes to AuthenticatedUserId, which does not pass through Guarded, so a failed lookup is
    // reported as a warning and not as a host_call_failed error.
    SdkDiagnostics::UserIdResolver = [] { return SdkBridge::AuthenticatedUserId(); };
    SdkDiagnostics::TrackSink = [](const std::string& name, const std::string& json) {
        SdkBridge::TrackEvent(name, json);
    };
}

template <class R, class F>
R Guarded(const char* operation, R fallback, F&& call) {
    // Done before the host check, so the hooks are in place even where no host can be made.
    InstallHooks();
    if (!SdkBridge::CanExecute()) return fallback;
    try {
        return call();
    } catch (const std::exception& e) {
        // Records the operation and the exception's type only. The message is left out because
        // host messages may quote the data they were given.
        SdkDiagnostics::Error("host_call_failed", std::string(operation) + ":" + SdkDiagnostics::TypeName(e));
    } catch (...) {
        SdkDiagnostics::Error("host_call_failed", std::string(operation) + ":unknown");
    }
    return fallback;
}

template <class F>
void Guarded(const char* operation, F&& call) {
    // The dummy 0 gives operations without an answer a fallback, so both forms share one path for
    // checking and catching.
    Guarded(operation, 0, [&] {
        call();
        return 0;
    });
}

}  // namespace

// True as soon as a factory is installed, before any host object exists. It says that a host is
// possible, not that it is initialised; until then the client gives its own fallbacks.
bool SdkBridge::CanExecute() { return PellumSdkVantor::HasHost() || PellumSdkVantor::HasHostFactory(); }

bool SdkBridge::Initialize(const std::string& configJson) {
    // Where no host is possible this returns false without reaching the client, so no OnInitResult
    // event is sent.
    return Guarded("Initialize", false, [&] { return PellumSdkVantor::Initialize(configJson); });
}
bool SdkBridge::InstallBuiltinUi() {
    return Guarded("InstallBuiltinUi", false, [] { return PellumSdkVantor::InstallBuiltinUi(); });
}
void SdkBridge::Bootstrap() {
    Guarded("Bootstrap", [] { PellumSdkVantor::Bootstrap(); });
}
bool SdkBridge::IsSignedIn() {
    return Guarded("IsSignedIn", false, [] { return PellumSdkVantor::IsSignedIn(); });
}
std::string SdkBridge::GetUserId() {
    return Guarded("GetUserId", std::string(), [] { return PellumSdkVantor::GetUserId(); });
}
bool SdkBridge::CanUsePayments() {
    return Guarded("CanUsePayments", false, [] { return PellumSdkVantor::CanUsePayments(); });
}
bool SdkBridge::StartConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId) {
    // False covers no host, a client not yet initialised, a refusal by the host and an exception;
    // the caller cannot tell them apart.
    return Guarded("StartConsumablePurchase", false,
                   [&] { return PellumSdkVantor::StartConsumablePurchase(productId, clientPurchaseId); });
}
void SdkBridge::FinishPurchase(const std::string& transactionKey, bool localHandled) {
    Guarded("FinishPurchase", [&] { PellumSdkVantor::FinishPurchase(transactionKey, localHandled); });
}
void SdkBridge::MarkCloudDirty(const std::string& reason) {
    Guarded("MarkCloudDirty", [&] { PellumSdkVantor::MarkCloudDirty(reason); });
}
void SdkBridge::SaveCloudNow(const std::string& reason) {
    Guarded("SaveCloudNow", [&] { PellumSdkVantor::SaveCloudNow(reason); });
}
bool SdkBridge::CheckpointCloudLocal() {
    return Guarded("CheckpointCloudLocal", false, [] { return PellumSdkVantor::CheckpointCloudLocal(); });
}
void SdkBridge::RedeemCode(const std::string& code) {
    Guarded("RedeemCode", [&] { PellumSdkVantor::RedeemCode(code); });
}
void SdkBridge::TrackEvent(const std::string& name, const std::string& propertiesJson) {
    Guarded("TrackEvent", [&] { PellumSdkVantor::TrackEvent(name, propertiesJson); });
}
void SdkBridge::FlushTelemetry() {
    Guarded("FlushTelemetry", [] { PellumSdkVantor::FlushTelemetry(); });
}
bool SdkBridge::SignOut() {
    return Guarded("SignOut", false, [] { return PellumSdkVantor::SignOut(); });
}
bool SdkBridge::SignOutAndRestart() {
    return Guarded("SignOutAndRestart", false, [] { return PellumSdkVantor::SignOutAndRestart(); });
}
bool SdkBridge::RestartApplication() {
    return Guarded("RestartApplication", false, [] { return PellumSdkVantor::RestartApplication(); });
}
void SdkBridge::OnHostResume() {
    Guarded("OnHostResume", [] { PellumSdkVantor::OnHostResume(); });
}
void SdkBridge::OnHostPause() {
    Guarded("OnHostPause", [] { PellumSdkVantor::OnHostPause(); });
}
void SdkBridge::OnHostStop() {
    Guarded("OnHostStop", [] { PellumSdkVantor::OnHostStop(); });
}
void SdkBridge::OnHostDestroy() {
    Guarded("OnHostDestroy", [] { PellumSdkVantor::OnHostDestroy(); });
}

void SdkBridge::EnsureDispatcher() {
    InstallHooks();
    if (CanExecute()) MainThreadDispatcher::EnsureExists();
}

void SdkBridge::Subscribe(EventHandler handler) {
    InstallHooks();
    // An empty handler is ignored and leaves the present subscriber in place; Unsubscribe is the
    // way to clear it.
    if (!handler) return;
    g_external = std::move(handler);
    // The forwarder is registered once and looks up g_external for each event. After Subscribe(A)
    // and then Subscribe(B) there is still one token, and B alone receives each event once.
    if (g_forwarder == 0) {
        g_forwarder = PellumSdkVantor::AddOnEvent([](const std::string& event, const std::string& payload) {
            // Copied first: the handler may unsubscribe itself while it runs.
            if (auto external = g_external) external(event, payload);
        });
    }
}

void SdkBridge::Unsubscribe() {
    if (g_forwarder != 0) PellumSdkVantor::RemoveOnEvent(g_forwarder);
    g_forwarder = 0;
    // The client delivers from a copy of its handler list, so the forwarder can still be called
    // once after its removal. Clearing this makes that call do nothing.
    g_external = nullptr;
}

void SdkBridge::SetSnapshotProvider(std::shared_ptr<ISdkSnapshotSource> source) {
    InstallHooks();
    // Thrown before the host check, so a null source shows up on every platform.
    if (!source) throw std::invalid_argument("source");
    if (!CanExecute()) return;
    auto adapter = std::make_shared<SnapshotAdapter>(std::move(source));
    g_adapter = adapter;
    // The client drops the provider when no host object exists yet, even though CanExecute may be
    // true, so this belongs after a successful Initialize.
    Guarded("SetSnapshotProvider", [&] { PellumSdkVantor::SetSnapshotProvider(adapter); });
}

void SdkBridge::RequestStoreCatalog(std::function<void(const std::string& resultJson)> completed) {
    InstallHooks();
    if (!CanExecute()) {
        // Runs inside this call, because the dispatcher may not exist where no host is possible.
        // With a host the answer comes later from the queue, so callers must cope with both
        // orders.
        if (completed) completed(PellumSdkVantor::StoreCatalogNotReady);
        return;
    }
    Guarded("RequestStoreCatalog", [&] { PellumSdkVantor::RequestStoreCatalog(completed); });
}

void SdkBridge::ResetForColdStart() {
    Guarded("ResetForColdStart", [] { PellumSdkVantor::ResetForColdStart(); });
    // Lets go of the snapshot source even when the reset above failed. The next host needs
    // SetSnapshotProvider again.
    g_adapter.reset();
}

// Asks the client directly, without the hooks or the host check; with no host object the client
// already answers with an empty id.
std::string SdkBridge::AuthenticatedUserId() {
    try {
        return PellumSdkVantor::GetUserId();
    } catch (const std::exception& e) {
        SdkDiagnostics::Warn("sdk_user_id_failed", SdkDiagnostics::TypeName(e));
    } catch (...) {
        SdkDiagnostics::Warn("sdk_user_id_failed", "unknown");
    }
    return {};
}

void SdkBridge::ResetForTests() {
    Unsubscribe();
    g_adapter.reset();
    // The installed hooks stay as they are; clearing the flag makes the next call assign them
    // afresh.
    g_hooksInstalled = false;
}

}  // namespace game
