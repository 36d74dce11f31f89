/*
 * Tests steer it through public fields and then read back what the client did. Calls of interest
 * add a line to one list in the order they come, while the listener, the snapshot provider and the
 * catalog callbacks are kept, so that a test can fire them itself at a moment of its choosing.
 * Nothing here starts a thread or takes a lock, so access from several threads has to be ordered
 * by the test.
 */
#pragma once
// A host object for the bridge's tests: answers like a host would and records what it was asked.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/sdk/host_object.h"

namespace game::test_sdk {

// Answers like a host would and keeps what the client handed it.
class FakeHost : public PellumSdkVantorBridge {
public:
    // Shared ownership: the client's object stays alive as long as the fake holds it, even if the
    // client lets go.
    std::shared_ptr<VantorEventListener> listener;
    std::shared_ptr<VantorSnapshotProvider> provider;
    // One entry per accepted request, in order. The fake never answers them; the test calls the
    // stored callback, late, twice or not at all.
    std::vector<std::pair<std::string, std::shared_ptr<VantorStoreCatalogCallback>>> catalogRequests;
    // One line per recorded call, the name and then the arguments, such as "finish k true". Plain
    // queries and sign-out or restart calls leave no line.
    std::vector<std::string> calls;
    // Each of these flags is looked at before its call does anything else, so a call that throws
    // leaves no trace in the fields above.
    bool throwOnInitialize = false;
    bool throwOnRestart = false;
    bool throwOnCatalog = false;
    bool throwOnSignOut = false;
    // Empty until a test sets it, which stands for a host that has no user yet.
    std::optional<std::string> userId;
    std::optional<std::string> cachedSnapshot;
    std::function<void()> duringBootstrap;

    void attachVantor(std::shared_ptr<VantorEventListener> l) override { listener = std::move(l); }
    void initialize(void*, const std::string& configJson) override {
        // The message carries the whole config text, so anything that prints what() shows the
        // config as well.
        if (throwOnInitialize) throw std::runtime_error("bad config, appSecret=" + configJson);
        calls.push_back("initialize " + configJson);
    }
    bool installBuiltinUi() override { return true; }
    void setSnapshotProvider(std::shared_ptr<VantorSnapshotProvider> p) override { provider = std::move(p); }
    void bootstrap() override {
        calls.push_back("bootstrap");
        // Runs inside the host call, after it was recorded, so a test can send events or call back
        // while the client is still waiting for bootstrap to return.
        if (duringBootstrap) duringBootstrap();
    }
    std::optional<std::string> getUserId() override { return userId; }
    bool isSignedIn() override { return true; }
    bool canUsePayments() override { return true; }
    bool startConsumablePurchase(const std::string& p, const std::string& c) override {
        calls.push_back("start " + p + " " + c);
        return true;
    }
    void finishPurchase(const std::string& k, bool handled) override {
        calls.push_back("finish " + k + (handled ? " true" : " false"));
    }
    void markCloudDirty(const std::string& r) override { calls.push_back("dirty " + r); }
    void saveCloudNow(const std::string& r) override { calls.push_back("save " + r); }
    bool checkpointCloudLocal() override { return true; }
    std::optional<std::string> getCachedRemoteSnapshot() override { return cachedSnapshot; }
    void redeemCode(const std::string& c) override { calls.push_back("redeem " + c); }
    void trackEvent(const std::string& n, const std::string& p) override { calls.push_back("track " + n + " " + p); }
    void flushTelemetry() override {}
    void requestStoreCatalog(const std::string& id, std::shared_ptr<VantorStoreCatalogCallback> cb) override {
        if (throwOnCatalog) throw std::runtime_error("offline");
        catalogRequests.emplace_back(id, std::move(cb));
    }
    bool signOut() override {
        // A logic_error, unlike the runtime_error of the other calls, so a handler that catches
        // only runtime_error lets this one through.
        if (throwOnSignOut) throw std::logic_error("signed out already: u-0001");
        return true;
    }
    bool signOutAndRestart() override { return true; }
    bool restartApplication() override {
        if (throwOnRestart) throw std::runtime_error("no launcher");
        return true;
    }
    void onHostResume() override { calls.push_back("resume"); }
    void onHostPause() override { calls.push_back("pause"); }
    void onHostStop() override { calls.push_back("stop"); }
    void onHostDestroy() override { calls.push_back("destroy"); }
    void loginInteractive() override {}
    void acceptLegalDocuments() override {}
    std::optional<std::string> getDisplayName() override { return std::nullopt; }
    bool startPurchase(const std::string&) override { return true; }
    void registerConsumableProducts(const std::string&) override {}
    std::optional<std::string> getLocalizedProductPrice(const std::string&) override { return std::nullopt; }
    void requestBootstrapExit(const std::string&) override {}
};


}  // namespace game::test_sdk
