/*
 * Exercises the static PellumSdkVantor calls against a FakeHost supplied by a factory, covering no
 * host, a failing host and a working one. Host events, catalogue answers and snapshot calls come
 * from other threads and cross to the main thread through the MainThread() queue. Tests therefore
 * raise them on a std::thread and call Drain on the test thread, which plays the main thread,
 * before looking at results. The facade, the queue and the redaction state outlive a single test,
 * so the fixture resets them around it.
 */
#include "game/sdk/pellum_sdk_vantor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/core/main_thread_queue.h"
#include "game/sdk/main_thread_dispatcher.h"
#include "game/sdk/sdk_redact.h"
#include "game/sdk/sdk_registration.h"
#include "fake_host.h"
#include "support/log_capture.h"

namespace game {
namespace {

using test_sdk::FakeHost;

// Defines only build and apply, so the migrate and data-check answers that tests see through the
// host's proxy come from elsewhere. Tests may rewrite snapshot between calls, since each build
// returns its current value.
class Provider : public PellumSdkSnapshotProvider {
public:
    std::string snapshot = R"({"schema":1})";
    std::vector<std::string> applied;
    std::string BuildSnapshot() override { return snapshot; }
    void ApplySnapshot(const std::string& dataJson) override {
        if (dataJson == "bad") throw std::invalid_argument("refused");
        applied.push_back(dataJson);
    }
};

class PellumSdkVantorTest : public ::testing::Test {
protected:
    // Work left queued by an earlier test runs out before the factory is installed. The factory
    // reads host_ when it is called, not here, so a test can replace host_ and have the next
    // created host be the new one.
    void SetUp() override {
        ResetSdkForTests();
        PellumSdkVantor::ResetForTests();
        MainThread().Drain();
        PellumSdkVantor::SetHostFactory([this] { return host_; });
    }
    // Draining comes first, while the fixture's members still exist for queued work to use. The
    // credential one test registers would otherwise keep being redacted in later ones.
    void TearDown() override {
        MainThread().Drain();
        PellumSdkVantor::ResetForTests();
        ResetSdkForTests();
        SdkRedact::ResetForTests();
    }
    std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
    test_support::LogCapture log_;
};

TEST_F(PellumSdkVantorTest, WithoutAHostEveryOperationFallsBack) {
    PellumSdkVantor::SetHostFactory(nullptr);
    std::vector<std::string> events;
    PellumSdkVantor::AddOnEvent([&](const std::string& e, const std::string& p) { events.push_back(e + " " + p); });

    EXPECT_FALSE(PellumSdkVantor::Initialize("{}"));
    // Compared with no Drain in between: a failed Initialize on the main thread calls the handler
    // before it returns.
    EXPECT_EQ(events, (std::vector<std::string>{R"(OnInitResult {"ok":false,"errorCode":"CONFIG_INVALID"})"}));
    EXPECT_FALSE(log_.PlatformErrors("[PellumSDK] init failed: ").empty());

    EXPECT_FALSE(PellumSdkVantor::InstallBuiltinUi());
    EXPECT_FALSE(PellumSdkVantor::IsSignedIn());
    EXPECT_EQ(PellumSdkVantor::GetUserId(), "");
    EXPECT_FALSE(PellumSdkVantor::StartConsumablePurchase("p", "c"));
    EXPECT_FALSE(PellumSdkVantor::CanUsePayments());
    EXPECT_FALSE(PellumSdkVantor::CheckpointCloudLocal());
    EXPECT_EQ(PellumSdkVantor::GetCachedRemoteSnapshot(), "{}");
    EXPECT_FALSE(PellumSdkVantor::SignOut());
    EXPECT_FALSE(PellumSdkVantor::SignOutAndRestart());
    EXPECT_FALSE(PellumSdkVantor::RestartApplication());
    EXPECT_EQ(PellumSdkVantor::GetDisplayName(), "");
    PellumSdkVantor::Bootstrap();
    PellumSdkVantor::FinishPurchase("k", true);
    PellumSdkVantor::MarkCloudDirty("r");
    PellumSdkVantor::OnHostDestroy();

    // The catalogue answer still comes, on the main thread's next drain.
    std::string catalog;
    PellumSdkVantor::RequestStoreCatalog([&](const std::string& r) { catalog = r; });
    EXPECT_EQ(catalog, "");
    MainThread().Drain();
    EXPECT_EQ(catalog, R"({"httpStatus":0,"code":-1,"message":"sdk not initialized","data":{},"error_code":"SDK_NOT_READY"})");
}

TEST_F(PellumSdkVantorTest, HostEventsReachHandlersOnTheMainThreadInOrder) {
    ASSERT_TRUE(PellumSdkVantor::Initialize(R"({"appId":"a"})"));
    EXPECT_TRUE(PellumSdkVantor::Initialize("ignored"));  // once until a cold start
    EXPECT_EQ(host_->calls, (std::vector<std::string>{R"(initialize {"appId":"a"})"}));

    const auto mainId = std::this_thread::get_id();
    // No lock guards this, because handlers should run only inside Drain on this thread; offMain
    // records it if the first handler runs elsewhere.
    std::vector<std::string> seen;
    bool offMain = false;
    const auto first = PellumSdkVantor::AddOnEvent([&](const std::string& e, const std::string& p) {
        offMain |= std::this_thread::get_id() != mainId;
        // Leaves before the push, so the expected list has 2:LoginStateChanged but no 1: entry for
        // it. One handler's exception must not keep the event from the next handler.
        if (p == "boom") throw std::runtime_error("handler broke");
        seen.push_back("1:" + e + p);
    });
    PellumSdkVantor::AddOnEvent([&](const std::string& e, const std::string&) { seen.push_back("2:" + e); });

    std::thread eventThread([&] {
        host_->listener->onVantorEvent(SdkEvents::BootstrapProgress, "{}");
        host_->listener->onVantorEvent(SdkEvents::LoginStateChanged, "boom");
        host_->listener->onVantorEvent(SdkEvents::BootstrapReady, "{}");
    });
    eventThread.join();
    EXPECT_TRUE(seen.empty());
    MainThread().Drain();
    EXPECT_FALSE(offMain);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:BootstrapProgress{}", "2:BootstrapProgress", "2:LoginStateChanged",
                                              "1:BootstrapReady{}", "2:BootstrapReady"}));
    EXPECT_TRUE(log_.Has("[PellumSDK] handler error: handler broke"));

    PellumSdkVantor::RemoveOnEvent(first);
    host_->listener->onVantorEvent(SdkEvents::SdkLog, "{}");
    MainThread().Drain();
    EXPECT_EQ(seen.back(), "2:SdkLog");
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(PellumSdkVantorTest, InitFailureIsReportedAsAnEventAndAColdStartMakesAFreshHost) {
    host_->throwOnInitialize = true;
    SdkRedact::SetCredential("s3cret-value");
    std::vector<std::string> events;
    PellumSdkVantor::AddOnEvent([&](const std::string& e, const std::string& p) { events.push_back(e + " " + p); });
    EXPECT_FALSE(PellumSdkVantor::Initialize("s3cret-value"));
    // A host that quotes the credential back does not put it into the log.
    EXPECT_TRUE(log_.Has("[PellumSDK] init failed: bad config, appSecret=[redacted]"));
    EXPECT_EQ(events, (std::vector<std::string>{R"(OnInitResult {"ok":false,"errorCode":"CONFIG_INVALID"})"}));
    EXPECT_FALSE(PellumSdkVantor::StartConsumablePurchase("p", "c"));  // not initialised

    PellumSdkVantor::ResetForColdStart();
    // Must happen before the next Initialize, which calls the factory again and gets whatever
    // host_ holds then.
    host_ = std::make_shared<FakeHost>();
    ASSERT_TRUE(PellumSdkVantor::Initialize("{}"));
    EXPECT_TRUE(PellumSdkVantor::StartConsumablePurchase("gems", "cp"));
    PellumSdkVantor::FinishPurchase("tx-1", false);
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"initialize {}", "start gems cp", "finish tx-1 false"}));
}

TEST_F(PellumSdkVantorTest, NullTextAnswersAndRestartFailuresFallBack) {
    ASSERT_TRUE(PellumSdkVantor::Initialize("{}"));
    EXPECT_EQ(PellumSdkVantor::GetUserId(), "");
    EXPECT_EQ(PellumSdkVantor::GetCachedRemoteSnapshot(), "{}");
    host_->userId = "u-0001";
    // Empty text is an answer and is passed on as it is; only a missing one became {} above.
    host_->cachedSnapshot = "";
    EXPECT_EQ(PellumSdkVantor::GetUserId(), "u-0001");
    EXPECT_EQ(PellumSdkVantor::GetCachedRemoteSnapshot(), "");

    host_->throwOnRestart = true;
    EXPECT_FALSE(PellumSdkVantor::RestartApplication());
    EXPECT_TRUE(log_.Has("[PellumSDK] restartApplication failed: no launcher"));
}

TEST_F(PellumSdkVantorTest, CatalogueAnswersOnlyTheirOwnRequestOnce) {
    ASSERT_TRUE(PellumSdkVantor::Initialize("{}"));
    std::vector<std::string> answers;
    PellumSdkVantor::RequestStoreCatalog([&](const std::string& r) { answers.push_back(r); });
    ASSERT_EQ(host_->catalogRequests.size(), 1u);
    const auto [id, callback] = host_->catalogRequests[0];
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(PellumSdkVantor::PendingCatalogRequestsForTests(), 1u);

    // Three answers for one request: a foreign id is ignored, the empty text settles the request
    // and is turned into {}, and the repeat finds it already settled. Hence exactly one entry
    // after the drain.
    std::thread network([&, id = id, callback = callback] {
        callback->onStoreCatalogResult("other", R"({"wrong":1})");
        callback->onStoreCatalogResult(id, "");
        callback->onStoreCatalogResult(id, R"({"late":1})");
    });
    network.join();
    EXPECT_TRUE(answers.empty());
    MainThread().Drain();
    EXPECT_EQ(answers, (std::vector<std::string>{"{}"}));
    EXPECT_EQ(PellumSdkVantor::PendingCatalogRequestsForTests(), 0u);

    // A request the host refuses is answered as not ready, and nothing stays listed.
    host_->throwOnCatalog = true;
    PellumSdkVantor::RequestStoreCatalog([&](const std::string& r) { answers.push_back(r); });
    EXPECT_TRUE(log_.Has("[PellumSDK] requestStoreCatalog failed: offline"));
    MainThread().Drain();
    EXPECT_EQ(answers.back(), PellumSdkVantor::StoreCatalogNotReady);
    EXPECT_EQ(PellumSdkVantor::PendingCatalogRequestsForTests(), 0u);
}

TEST_F(PellumSdkVantorTest, SnapshotCallsRunOnTheMainThread) {
    ASSERT_TRUE(PellumSdkVantor::Initialize("{}"));
    auto provider = std::make_shared<Provider>();
    PellumSdkVantor::SetSnapshotProvider(provider);
    ASSERT_TRUE(host_->provider);
    auto& proxy = *host_->provider;

    // From the main thread itself the work runs inline and the provider's exception is its own.
    EXPECT_EQ(proxy.buildSnapshot(), R"({"schema":1})");
    EXPECT_EQ(proxy.migrateSnapshot("m"), "m");
    EXPECT_FALSE(proxy.hasPersistableData("m"));
    EXPECT_THROW(proxy.applySnapshot("bad"), std::invalid_argument);

    struct Outcome {
        bool applied = false;
        std::string error, cause;
    };
    // Makes the call on a second thread while this one acts as the main thread: wait until work is
    // queued, drain it, join. The returned flag ends the wait for a call that finishes without
    // queuing anything, which would otherwise spin forever. There is a single Drain, so a call
    // that queued a second piece of work after it would be left waiting until its timeout.
    auto fromCloudThread = [&](std::function<bool()> call) {
        Outcome out;
        std::atomic<bool> returned{false};
        std::thread cloud([&] {
            try {
                out.applied = call();
            } catch (const MainThreadDispatchError& e) {
                out.error = e.what();
                out.cause = e.CauseMessage();
            } catch (const std::exception& e) {
                out.error = e.what();
            }
            // Set after the catch blocks so it is reached on failure too. It is atomic because the
            // other thread polls it; out needs no such care, being read only after join.
            returned = true;
        });
        while (MainThread().PendingCount() == 0 && !returned) std::this_thread::yield();
        MainThread().Drain();
        cloud.join();
        return out;
    };
    // Applied only over the exact save the host compared against.
    EXPECT_FALSE(fromCloudThread([&] { return proxy.tryApplySnapshot(R"({"schema":1} )", "cloud"); }).applied);
    // Differs from the refused call above by one trailing space in the expected text, so the
    // comparison is on exact text, not on equal JSON.
    EXPECT_TRUE(fromCloudThread([&] { return proxy.tryApplySnapshot(R"({"schema":1})", "cloud"); }).applied);
    EXPECT_EQ(provider->applied, (std::vector<std::string>{"cloud"}));

    // On the main thread the same refusal came through as std::invalid_argument. Across threads it
    // is wrapped: a fixed message, with the provider's own text kept as the cause.
    const auto failed = fromCloudThread([&] {
        proxy.applySnapshot("bad");
        return true;
    });
    EXPECT_EQ(failed.error, "Vantor main-thread dispatch failed.");
    EXPECT_EQ(failed.cause, "refused");

    provider->snapshot = " \n";
    EXPECT_EQ(fromCloudThread([&] { return !proxy.buildSnapshot().empty(); }).error,
              "Snapshot provider returned an empty snapshot.");
}

TEST_F(PellumSdkVantorTest, SnapshotCallsFailWhenTheMainThreadDoesNotAnswer) {
    ASSERT_TRUE(PellumSdkVantor::Initialize("{}"));
    auto provider = std::make_shared<Provider>();
    PellumSdkVantor::SetSnapshotProvider(provider);
    auto& proxy = *host_->provider;
    // Zero makes each wait below give up at once, since this thread sits in join and does not
    // drain.
    MainThreadDispatcher::SetBlockingTimeoutMsForTests(0);

    struct Case {
        std::function<void()> call;
        const char* error;
    };
    // Each operation has its own timeout text, so the message alone tells which call got stuck.
    // The guarded apply is given the provider's current snapshot, so its comparison would succeed
    // if the work ever ran.
    const Case cases[] = {
        {[&] { proxy.buildSnapshot(); }, "Vantor main-thread snapshot build timed out."},
        {[&] { proxy.migrateSnapshot("x"); }, "Vantor main-thread snapshot migration timed out."},
        {[&] { proxy.tryApplySnapshot(provider->snapshot, "x"); }, "Vantor guarded snapshot apply timed out."},
        {[&] { proxy.applySnapshot("x"); }, "Vantor main-thread snapshot apply timed out."},
        {[&] { proxy.hasPersistableData("x"); }, "Vantor main-thread snapshot data check timed out."},
    };
    for (const auto& c : cases) {
        std::string error;
        std::thread cloud([&] {
            try {
                c.call();
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        cloud.join();
        EXPECT_EQ(error, c.error);
    }
    // The stale work does nothing when the main thread comes back.
    MainThread().Drain();
    // Had the work of either apply case still run, x would be listed here.
    EXPECT_TRUE(provider->applied.empty());

    // While the main thread is inside a host call, the cloud thread is turned away at once.
    MainThreadDispatcher::SetBlockingTimeoutMsForTests(MainThreadDispatcher::MainThreadDispatchTimeoutMs);
    std::string cause;
    // Runs inside Bootstrap on this thread. The full timeout is back, so the refusal is not a
    // timeout: without the busy check the cloud thread would wait for a main thread that is itself
    // waiting in this join, until the time ran out.
    host_->duringBootstrap = [&] {
        std::thread cloud([&] {
            try {
                proxy.buildSnapshot();
            } catch (const MainThreadDispatchError& e) {
                cause = e.CauseMessage();
            }
        });
        cloud.join();
    };
    PellumSdkVantor::Bootstrap();
    EXPECT_EQ(cause, "main thread busy in host call");
}

}  // namespace
}  // namespace game
