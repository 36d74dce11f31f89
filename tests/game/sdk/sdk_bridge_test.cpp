/*
 * Checks SdkBridge, which shares its host with PellumSdkVantor and turns a missing or throwing
 * host into a plain fallback value. Tests that need a host install a factory returning a FakeHost,
 * call Initialize, and then raise events through the host's listener. Events reach the one current
 * subscriber when the main-thread queue is drained.
 */
#include "game/sdk/sdk_bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_host.h"
#include "game/core/main_thread_queue.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_registration.h"
#include "support/log_capture.h"

namespace game {
namespace {

using test_sdk::FakeHost;

class SdkBridgeTest : public ::testing::Test {
protected:
    // No factory is installed here, so a test starts without a host unless it sets one.
    void SetUp() override {
        ResetSdkForTests();
        MainThread().Drain();
    }
    void TearDown() override {
        MainThread().Drain();
        ResetSdkForTests();
    }
    test_support::LogCapture log_;
};

// Only its presence matters: no test here calls into it through the host.
class Source : public ISdkSnapshotSource {
public:
    std::string BuildSnapshot() override { return "local"; }
    void ApplySnapshot(const std::string&) override {}
    std::string MigrateSnapshot(const std::string& d) override { return d; }
    bool HasPersistableData(const std::string&) override { return true; }
};

TEST_F(SdkBridgeTest, WithoutAHostEveryCallFallsBackAtOnce) {
    EXPECT_FALSE(SdkBridge::CanExecute());
    EXPECT_FALSE(SdkBridge::Initialize("{}"));
    EXPECT_FALSE(SdkBridge::InstallBuiltinUi());
    EXPECT_FALSE(SdkBridge::IsSignedIn());
    EXPECT_EQ(SdkBridge::GetUserId(), "");
    EXPECT_FALSE(SdkBridge::CanUsePayments());
    EXPECT_FALSE(SdkBridge::StartConsumablePurchase("gems_100", "c"));
    EXPECT_FALSE(SdkBridge::CheckpointCloudLocal());
    EXPECT_FALSE(SdkBridge::SignOut());
    EXPECT_FALSE(SdkBridge::SignOutAndRestart());
    EXPECT_FALSE(SdkBridge::RestartApplication());
    SdkBridge::Bootstrap();
    SdkBridge::MarkCloudDirty("x");
    SdkBridge::OnHostDestroy();
    std::string answer;
    SdkBridge::RequestStoreCatalog([&](const std::string& text) { answer = text; });
    EXPECT_EQ(answer, PellumSdkVantor::StoreCatalogNotReady);  // at once, no frame needed
    // Unlike the calls above, this one throws rather than falling back: a null provider is refused
    // even with no host.
    EXPECT_THROW(SdkBridge::SetSnapshotProvider(nullptr), std::invalid_argument);
}

TEST_F(SdkBridgeTest, AHostExceptionIsLoggedByItsTypeAndGivesTheFallback) {
    auto host = std::make_shared<FakeHost>();
    host->throwOnSignOut = true;
    PellumSdkVantor::SetHostFactory([host] { return host; });
    ASSERT_TRUE(SdkBridge::Initialize("{}"));
    EXPECT_FALSE(SdkBridge::SignOut());
    EXPECT_TRUE(log_.Has("[PellumSDK][host] host_call_failed SignOut:std::logic_error"));
    EXPECT_FALSE(log_.Has("u-0001"));  // the message is never logged

    SdkBridge::SetSnapshotProvider(std::make_shared<Source>());
    ASSERT_TRUE(host->provider);
}

TEST_F(SdkBridgeTest, OneSubscriberAtATimeAndAColdStartSilencesTheDroppedHost) {
    auto host = std::make_shared<FakeHost>();
    // Captured by reference, so assigning a new FakeHost to host below is enough for the next
    // Initialize to pick it up.
    PellumSdkVantor::SetHostFactory([&host] { return host; });
    ASSERT_TRUE(SdkBridge::Initialize("{}"));
    std::vector<std::string> first, second;
    SdkBridge::Subscribe([&](const std::string& e, const std::string&) { first.push_back(e); });
    SdkBridge::Subscribe([&](const std::string& e, const std::string&) { second.push_back(e); });
    SdkBridge::Subscribe(nullptr);  // ignored
    host->listener->onVantorEvent("BootstrapReady", "{}");
    MainThread().Drain();
    // The second Subscribe replaced the first, and the null one left the second in place.
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector<std::string>{"BootstrapReady"}));

    // The old host is told to stop before it is dropped; what its threads still send is ignored.
    auto old = host;
    // Kept so that an event can still be sent the way a late host thread would, after the bridge
    // has let the host go.
    auto oldListener = old->listener;
    host = std::make_shared<FakeHost>();
    SdkBridge::ResetForColdStart();
    EXPECT_EQ(old->calls.back(), "destroy");
    ASSERT_TRUE(SdkBridge::Initialize("{}"));
    oldListener->onVantorEvent("PurchaseVerified", R"({"transactionKey":"tx-old"})");
    host->listener->onVantorEvent("BootstrapProgress", R"({"stage":"ready"})");
    MainThread().Drain();
    // Both events were sent before one drain, yet only the new host's arrived. The subscriber
    // carried over the cold start without subscribing again.
    EXPECT_EQ(second, (std::vector<std::string>{"BootstrapReady", "BootstrapProgress"}));
    EXPECT_TRUE(log_.Has("[PellumSDK] event from a dropped host ignored: PurchaseVerified"));

    SdkBridge::Unsubscribe();
    host->listener->onVantorEvent("BootstrapReady", "{}");
    MainThread().Drain();
    EXPECT_EQ(second.size(), 2u);
}

}  // namespace
}  // namespace game
