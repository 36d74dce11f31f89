/*
 * Carries the game's calls to a host object and the host's callbacks back to the game. Outgoing
 * operations run on the calling thread inside a HostCallScope and give a fallback when no host
 * object exists. Events and catalogue answers travel the other way through small proxy objects
 * that post to the main-thread queue, while snapshot questions hold the host's thread until the
 * main thread has answered. The handler list and the catalogue list each have their own mutex; the
 * host pointer and its stamp have none and rely on staying on the main thread. Initialize has to
 * come first, since it makes the host object.
 */
#include "game/sdk/pellum_sdk_vantor.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/secure_random.h"
#include "game/sdk/json_object.h"
#include "game/sdk/main_thread_dispatcher.h"
#include "game/sdk/sdk_redact.h"

namespace game {

namespace {

// Main thread only: the host object, the flag and the factory are touched by the client's
// operations, never by the proxies.
std::shared_ptr<PellumSdkVantorBridge> g_host;
// Set only after attachVantor and initialize have both returned. A failed attempt can therefore
// leave g_host filled with this still false, and the next Initialize tries again on that same
// object.
bool g_initialized = false;
PellumSdkVantor::HostFactory g_factory;
// Which host object is the current one. A dropped host's threads may still be sending; their
// events carry the stamp of the instance they came from and are ignored once it is not current.
uint64_t g_instance = 0;

// Guards the list and g_nextToken together. It is not held while a handler runs.
std::mutex g_handlerMutex;
std::vector<std::pair<PellumSdkVantor::HandlerToken, SdkEventHandler>> g_handlers;
// Starts at 1 because AddOnEvent answers 0 for an empty handler, so 0 can stand for "not
// registered".
PellumSdkVantor::HandlerToken g_nextToken = 1;

class CatalogProxy;
std::mutex g_catalogMutex;
// Being in this list is what marks a request as still waiting. The list also keeps the proxy alive
// until its answer comes.
std::vector<std::shared_ptr<CatalogProxy>> g_catalogProxies;

// Host and handler messages may quote what they were given; a log line never carries it in the clear.
std::string MessageOf(const std::exception& e) { return SdkRedact::Redact(e.what()); }

// Copies the handlers under the lock and calls them after releasing it, so a handler may add or
// remove handlers without locking the same mutex twice. The price is a delay of one event: if A
// and B are registered and A removes B while it runs, B still receives this event and misses the
// next.
void Emit(const std::string& event, const std::string& payload) {
    std::vector<SdkEventHandler> handlers;
    {
        std::lock_guard lock(g_handlerMutex);
        for (const auto& [token, handler] : g_handlers) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) {
        // The try sits inside the loop so that a handler that throws does not keep the event from
        // those after it.
        try {
            handler(event, payload);
        } catch (const std::exception& e) {
            engine::PlatformLog::Error("[PellumSDK] handler error: " + MessageOf(e));
        } catch (...) {
            engine::PlatformLog::Error("[PellumSDK] handler error: unknown exception");
        }
    }
}

class EventProxy final : public VantorEventListener {
public:
    explicit EventProxy(uint64_t instance) : instance_(instance) {}

    void onVantorEvent(const std::string& event, const std::string& payloadJson) override {
        // Everything is captured by value, the stamp included, because the proxy may be gone by
        // the time the queue runs this.
        MainThreadDispatcher::Enqueue([instance = instance_, event, payloadJson] {
            // Compared here and not in onVantorEvent, since g_instance may be read only on the
            // main thread and may still change between posting and running. The first host has
            // stamp 1; a cold-start reset makes the current stamp 2, so an event of stamp 1 still
            // in the queue is dropped, and the next host gets 3.
            if (instance != g_instance) {
                engine::PlatformLog::Warning("[PellumSDK] event from a dropped host ignored: " + SdkRedact::Redact(event));
                return;
            }
            Emit(event, payloadJson);
        });
    }

private:
    const uint64_t instance_;
};

// Stands for one catalogue request: it pairs the id given to the host with the function waiting
// for the answer.
class CatalogProxy final : public VantorStoreCatalogCallback, public std::enable_shared_from_this<CatalogProxy> {
public:
    CatalogProxy(std::string requestId, std::function<void(const std::string&)> completed)
        : requestId_(std::move(requestId)), completed_(std::move(completed)) {}

    const std::string& RequestId() const { return requestId_; }

    void onStoreCatalogResult(const std::string& requestId, const std::string& resultJson) override {
        // An answer with another id leaves this request listed, so its own answer can still be
        // accepted later.
        if (requestId != requestId_) return;
        // Only the first answer counts: it is the one that finds the proxy still listed.
        if (!Unlist(this)) return;
        // An empty answer becomes an empty JSON object, so the receiver has something it can
        // parse.
        std::string result = resultJson.empty() ? "{}" : resultJson;
        // Copies the function instead of capturing the proxy, which may be destroyed before the
        // queue reaches this work.
        MainThreadDispatcher::Enqueue([completed = completed_, result = std::move(result)] {
            if (completed) completed(result);
        });
    }

    // Finding and erasing happen under one lock, so when two host threads answer the same request
    // at once, one gets true and the other false.
    static bool Unlist(const CatalogProxy* proxy) {
        std::lock_guard lock(g_catalogMutex);
        const auto it = std::find_if(g_catalogProxies.begin(), g_catalogProxies.end(),
                                     [&](const auto& listed) { return listed.get() == proxy; });
        if (it == g_catalogProxies.end()) return false;
        g_catalogProxies.erase(it);
        return true;
    }

private:
    const std::string requestId_;
    const std::function<void(const std::string&)> completed_;
};

// An empty text is blank too, because all_of is true for an empty range. The range from '\t' to
// '\r' covers tab, line feed, vertical tab, form feed and carriage return, so " \n" is blank and
// "{}" is not.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Hands each host question to the main thread and waits for the answer there.
class SnapshotProxy final : public VantorSnapshotProvider {
public:
    explicit SnapshotProxy(std::shared_ptr<PellumSdkSnapshotProvider> provider) : provider_(std::move(provider)) {}

    std::string buildSnapshot() override {
        std::string out;
        // Run throws unless the work has finished, so `out` is read only after the main thread has
        // filled it.
        Run([&] { out = provider_->BuildSnapshot(); }, "Vantor main-thread snapshot build timed out.");
        // A blank text is refused with an exception, so the host cannot take it for a real save.
        if (IsBlank(out)) throw std::runtime_error("Snapshot provider returned an empty snapshot.");
        return out;
    }
    std::string migrateSnapshot(const std::string& dataJson) override {
        std::string out;
        Run([&] { out = provider_->MigrateSnapshot(dataJson); }, "Vantor main-thread snapshot migration timed out.");
        if (IsBlank(out)) throw std::runtime_error("Snapshot migration returned an empty snapshot.");
        return out;
    }
    // Building, comparing and applying are one piece of main-thread work, so no game code can
    // change the save between the check and the write. The comparison is of the exact text: if the
    // host expected {"gold":5} and the game now builds {"gold":6}, nothing is applied and the
    // answer is false. BuildSnapshot must therefore give the same text for the same state, or an
    // unchanged save would count as changed.
    bool tryApplySnapshot(const std::string& expectedLocalJson, const std::string& dataJson) override {
        bool applied = false;
        Run(
            [&] {
                // Only over the very save the host compared against: anything changed since then
                // would be lost under the cloud copy.
                if (provider_->BuildSnapshot() != expectedLocalJson) return;
                provider_->ApplySnapshot(dataJson);
                applied = true;
            },
            "Vantor guarded snapshot apply timed out.");
        return applied;
    }
    // Applies without comparing, so it replaces whatever the game holds at that moment.
    void applySnapshot(const std::string& dataJson) override {
        Run([&] { provider_->ApplySnapshot(dataJson); }, "Vantor main-thread snapshot apply timed out.");
    }
    bool hasPersistableData(const std::string& dataJson) override {
        bool has = false;
        Run([&] { has = provider_->HasPersistableData(dataJson); }, "Vantor main-thread snapshot data check timed out.");
        return has;
    }

private:
    // The work captures this call's locals by reference: safe because a work that is not done
    // by the time the wait ends is canceled and never runs.
    void Run(std::function<void()> work, const char* timeoutText) {
        // Only a time-out turns into this text. An exception from the provider, or a refusal
        // because the main thread is inside a host call, leaves as the dispatcher's own exception.
        if (!MainThreadDispatcher::TryEnqueueBlocking(std::move(work), MainThreadDispatcher::BlockingTimeoutMs())) {
            throw std::runtime_error(timeoutText);
        }
    }

    std::shared_ptr<PellumSdkSnapshotProvider> provider_;
};

// One host call, marked so that a host thread waiting for the main thread meanwhile is refused.
template <class R, class F>
R CallHost(R fallback, F&& call) {
    // R is deduced from the fallback, which is why text operations pass std::string(): a bare
    // literal would make R a const char*.
    if (!g_host) return fallback;
    // A local object, so the mark is lifted when the call returns and also when it throws.
    // Exceptions are not caught here and reach the caller.
    MainThreadDispatcher::HostCallScope scope;
    return call(*g_host);
}

// The overload for operations without an answer, chosen by its single argument.
template <class F>
void CallHost(F&& call) {
    if (!g_host) return;
    MainThreadDispatcher::HostCallScope scope;
    call(*g_host);
}

// For operations whose exceptions must not reach the caller. False can mean no host object, a host
// that answered false, or a host that threw; only the last is logged, with `what` as the name of
// the operation.
bool CallCatching(const char* what, bool (PellumSdkVantorBridge::*method)()) {
    if (!g_host) return false;
    try {
        MainThreadDispatcher::HostCallScope scope;
        return ((*g_host).*method)();
    } catch (const std::exception& e) {
        engine::PlatformLog::Error(std::string("[PellumSDK] ") + what + " failed: " + MessageOf(e));
    } catch (...) {
        engine::PlatformLog::Error(std::string("[PellumSDK] ") + what + " failed: unknown exception");
    }
    return false;
}

}  // namespace

// Read only by an Initialize that finds no host object; one already made stays in use until
// ResetForColdStart.
void PellumSdkVantor::SetHostFactory(HostFactory factory) { g_factory = std::move(factory); }

bool PellumSdkVantor::Initialize(const std::string& configJson) {
    // A repeated call succeeds without looking at configJson, so a changed configuration needs
    // ResetForColdStart first.
    if (g_initialized) return true;
    // Comes before the host is touched, because callbacks posted to a dispatcher that is not
    // initialised are dropped. This failure returns without an event, as Emit would run the
    // handlers on the wrong thread.
    if (!MainThreadDispatcher::InitializeOnMainThread()) {
        engine::PlatformLog::Error("[PellumSDK] Initialize must be called from the Vantor main thread.");
        return false;
    }
    try {
        // A host left over from a failed attempt is used again and keeps its stamp. The stamp
        // rises only when the factory is called.
        if (!g_host && g_factory) {
            g_host = g_factory();
            ++g_instance;
        }
        if (!g_host) throw std::runtime_error("no host object on this platform");
        MainThreadDispatcher::HostCallScope scope;
        // The listener is attached before initialize, so events the host sends while it starts
        // have somewhere to go. It takes the stamp raised just above, which makes its events count
        // as current.
        g_host->attachVantor(std::make_shared<EventProxy>(g_instance));
        // The desktop has no activity to hand over.
        g_host->initialize(nullptr, configJson);
        g_initialized = true;
        return true;
    } catch (const std::exception& e) {
        engine::PlatformLog::Error("[PellumSDK] init failed: " + MessageOf(e));
    } catch (...) {
        engine::PlatformLog::Error("[PellumSDK] init failed: unknown exception");
    }
    // Sent directly and not through the queue, so handlers have heard of the failure before this
    // returns. The HostCallScope ended with the try block, so they do not run inside a host call.
    // A missing host object and a throwing host both give this same payload.
    Emit(SdkEvents::OnInitResult, Json::Object({{"ok", false}, {"errorCode", "CONFIG_INVALID"}}));
    return false;
}

bool PellumSdkVantor::IsInitialized() { return g_initialized; }
bool PellumSdkVantor::HasHost() { return g_host != nullptr; }
bool PellumSdkVantor::HasHostFactory() { return static_cast<bool>(g_factory); }

bool PellumSdkVantor::InstallBuiltinUi() {
    return CallHost(false, [](auto& h) { return h.installBuiltinUi(); });
}
void PellumSdkVantor::Bootstrap() {
    CallHost([](auto& h) { h.bootstrap(); });
}
bool PellumSdkVantor::IsSignedIn() {
    return CallHost(false, [](auto& h) { return h.isSignedIn(); });
}
std::string PellumSdkVantor::GetUserId() {
    // No host object and no user id both read as an empty string.
    return CallHost(std::string(), [](auto& h) { return h.getUserId().value_or(""); });
}
bool PellumSdkVantor::StartConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId) {
    // A host object can exist after a failed initialize, so its presence alone is not enough to
    // start this purchase.
    if (!g_initialized) return false;
    return CallHost(false, [&](auto& h) { return h.startConsumablePurchase(productId, clientPurchaseId); });
}
bool PellumSdkVantor::CanUsePayments() {
    return CallHost(false, [](auto& h) { return h.canUsePayments(); });
}
void PellumSdkVantor::FinishPurchase(const std::string& transactionKey, bool localHandled) {
    CallHost([&](auto& h) { h.finishPurchase(transactionKey, localHandled); });
}
void PellumSdkVantor::SetSnapshotProvider(std::shared_ptr<PellumSdkSnapshotProvider> provider) {
    // Checked before the host, so a null provider is reported even where there is no host object.
    if (!provider) throw std::invalid_argument("provider");
    // The provider is handed to the present host and not kept here. It must be set after
    // Initialize, and again after a cold start, because a fresh host knows nothing of it.
    CallHost([&](auto& h) { h.setSnapshotProvider(std::make_shared<SnapshotProxy>(provider)); });
}
void PellumSdkVantor::MarkCloudDirty(const std::string& reason) {
    CallHost([&](auto& h) { h.markCloudDirty(reason); });
}
void PellumSdkVantor::SaveCloudNow(const std::string& reason) {
    CallHost([&](auto& h) { h.saveCloudNow(reason); });
}
bool PellumSdkVantor::CheckpointCloudLocal() {
    return CallHost(false, [](auto& h) { return h.checkpointCloudLocal(); });
}
std::string PellumSdkVantor::GetCachedRemoteSnapshot() {
    return CallHost(std::string("{}"), [](auto& h) { return h.getCachedRemoteSnapshot().value_or("{}"); });
}
void PellumSdkVantor::RedeemCode(const std::string& code) {
    CallHost([&](auto& h) { h.redeemCode(code); });
}
void PellumSdkVantor::TrackEvent(const std::string& name, const std::string& propertiesJson) {
    CallHost([&](auto& h) { h.trackEvent(name, propertiesJson); });
}
void PellumSdkVantor::FlushTelemetry() {
    CallHost([](auto& h) { h.flushTelemetry(); });
}

void PellumSdkVantor::RequestStoreCatalog(std::function<void(const std::string& resultJson)> completed) {
    // Posts the result instead of calling `completed` directly, so the caller gets it from the
    // main-thread queue, as it would a real answer, and not in the middle of this call.
    auto notReady = [completed] {
        MainThreadDispatcher::Enqueue([completed] {
            if (completed) completed(StoreCatalogNotReady);
        });
    };
    if (!g_host) {
        notReady();
        return;
    }
    std::shared_ptr<CatalogProxy> proxy;
    try {
        proxy = std::make_shared<CatalogProxy>(engine::SecureRandom::NewId128Hex(), completed);
        {
            std::lock_guard lock(g_catalogMutex);
            // Listed before the host is asked, since the answer may come before
            // requestStoreCatalog returns and would be ignored if the proxy were not listed. The
            // lock ends with this block because an answer given inside that call takes the same
            // mutex.
            g_catalogProxies.push_back(proxy);
        }
        MainThreadDispatcher::HostCallScope scope;
        g_host->requestStoreCatalog(proxy->RequestId(), proxy);
        return;
    } catch (const std::exception& e) {
        engine::PlatformLog::Error("[PellumSDK] requestStoreCatalog failed: " + MessageOf(e));
    } catch (...) {
        engine::PlatformLog::Error("[PellumSDK] requestStoreCatalog failed: unknown exception");
    }
    // Withdraws the request, so an answer that still arrives later is ignored. The proxy is null
    // when the failure came before it was made.
    if (proxy) CatalogProxy::Unlist(proxy.get());
    notReady();
}

bool PellumSdkVantor::SignOut() {
    return CallHost(false, [](auto& h) { return h.signOut(); });
}
bool PellumSdkVantor::SignOutAndRestart() {
    return CallCatching("signOutAndRestart", &PellumSdkVantorBridge::signOutAndRestart);
}
bool PellumSdkVantor::RestartApplication() {
    return CallCatching("restartApplication", &PellumSdkVantorBridge::restartApplication);
}
void PellumSdkVantor::OnHostResume() {
    CallHost([](auto& h) { h.onHostResume(); });
}
void PellumSdkVantor::OnHostPause() {
    CallHost([](auto& h) { h.onHostPause(); });
}
void PellumSdkVantor::OnHostStop() {
    CallHost([](auto& h) { h.onHostStop(); });
}
void PellumSdkVantor::OnHostDestroy() {
    CallHost([](auto& h) { h.onHostDestroy(); });
}

void PellumSdkVantor::LoginInteractive() {
    CallHost([](auto& h) { h.loginInteractive(); });
}
void PellumSdkVantor::AcceptLegalDocuments() {
    CallHost([](auto& h) { h.acceptLegalDocuments(); });
}
std::string PellumSdkVantor::GetDisplayName() {
    return CallHost(std::string(), [](auto& h) { return h.getDisplayName().value_or(""); });
}
bool PellumSdkVantor::StartPurchase(const std::string& productId) {
    return CallHost(false, [&](auto& h) { return h.startPurchase(productId); });
}
void PellumSdkVantor::RegisterConsumableProducts(const std::string& productsJson) {
    CallHost([&](auto& h) { h.registerConsumableProducts(productsJson); });
}
std::string PellumSdkVantor::GetLocalizedProductPrice(const std::string& productId) {
    return CallHost(std::string(), [&](auto& h) { return h.getLocalizedProductPrice(productId).value_or(""); });
}
void PellumSdkVantor::RequestBootstrapExit(const std::string& reason) {
    CallHost([&](auto& h) { h.requestBootstrapExit(reason); });
}

void PellumSdkVantor::ResetForColdStart() {
    // The host is told first, so it stops its threads before it is let go; anything they still
    // had queued is ignored by its stamp.
    if (g_host) {
        // An exception while the host shuts down is only logged, so the reset below still happens
        // and the old host is let go.
        try {
            MainThreadDispatcher::HostCallScope scope;
            g_host->onHostDestroy();
        } catch (const std::exception& e) {
            engine::PlatformLog::Error("[PellumSDK] onHostDestroy failed: " + MessageOf(e));
        } catch (...) {
            engine::PlatformLog::Error("[PellumSDK] onHostDestroy failed: unknown exception");
        }
    }
    // Raised at once and not left to the next Initialize, so queued events go stale even if no new
    // host is ever made.
    ++g_instance;
    g_initialized = false;
    g_host.reset();
}

// Registering the same function twice gives two tokens and two calls for each event.
PellumSdkVantor::HandlerToken PellumSdkVantor::AddOnEvent(SdkEventHandler handler) {
    if (!handler) return 0;
    std::lock_guard lock(g_handlerMutex);
    const HandlerToken token = g_nextToken++;
    g_handlers.emplace_back(token, std::move(handler));
    return token;
}

// A token that is unknown, already removed or 0 matches no entry and changes nothing.
void PellumSdkVantor::RemoveOnEvent(HandlerToken token) {
    std::lock_guard lock(g_handlerMutex);
    std::erase_if(g_handlers, [&](const auto& entry) { return entry.first == token; });
}

size_t PellumSdkVantor::PendingCatalogRequestsForTests() {
    std::lock_guard lock(g_catalogMutex);
    return g_catalogProxies.size();
}

// The token counter and the instance stamp go on counting, so a token or queued event from an
// earlier test cannot match a new one.
void PellumSdkVantor::ResetForTests() {
    MainThreadDispatcher::ResetForTests();
    ResetForColdStart();
    g_factory = nullptr;
    {
        std::lock_guard lock(g_handlerMutex);
        g_handlers.clear();
    }
    std::lock_guard lock(g_catalogMutex);
    g_catalogProxies.clear();
}

}  // namespace game
