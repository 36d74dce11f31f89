#include "game/commerce/sdk_store_catalog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "../sdk/fake_host.h"
#include "engine/core/node.h"
#include "engine/core/prefs.h"
#include "game/core/main_thread_queue.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_runtime.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using test_sdk::FakeHost;

std::string Envelope(int http, int code, const std::string& error, const std::string& data = "{}") {
    return R"({"httpStatus":)" + std::to_string(http) + R"(,"code":)" + std::to_string(code) +
           R"(,"message":"","data":)" + data + R"(,"error_code":")" + error + R"("})";
}

const std::string kOk =
    Envelope(200, 0, "", R"({"revision":3,"iap":[{"productId":"gems_100","priceUsd":"0.99","rewards":{"1":100}}]})");
const std::string kServerError = Envelope(500, 0, "");
const std::string kNetworkError = Envelope(0, -1, "NETWORK_ERROR");
const std::string kUnavailable = Envelope(200, 0, "STORE_UNAVAILABLE");
const std::string kMalformed =
    Envelope(200, 0, "", R"({"revision":4,"iap":[{"productId":"p","priceUsd":4.99,"rewards":{"1":5}}]})");

// The catalogue against the bridge and a fake host, on a headless frame loop whose clock the test
// moves: requests go out through the bridge, answers come back on the main-thread queue, and the
// waits between attempts are real-time waits of the routine runtime.
class StoreCatalogRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        engine::Prefs::DeleteAll();
        app_.LoadEmptyScene();
        runtimeNode_ = engine::Node::Create("SdkRuntime");
        SdkRuntime::Ensure(*runtimeNode_);
        host_->userId = "u-0001";
        PellumSdkVantor::SetHostFactory([this] { return host_; });
        ASSERT_TRUE(SdkBridge::Initialize("{}"));
        catalog_ = std::make_unique<SdkStoreCatalog>("app-1", assets_.Path());
    }
    void TearDown() override {
        catalog_.reset();
        MainThread().Drain();
        engine::Prefs::DeleteAll();
        ResetSdkForTests();
    }

    static void BecomeReady(const std::string& user = "u-0001") {
        SdkHost::Start();
        SdkHost::OnRawEvent("BootstrapReady", R"({"userId":")" + user + R"("})");
        ASSERT_TRUE(SdkHost::IsReady());
    }
    size_t Requests() const { return host_->catalogRequests.size(); }
    // Answers a request as the host's network thread would; it reaches the catalogue at the next frame.
    void AnswerFromNetwork(size_t request, const std::string& text) {
        ASSERT_LT(request, Requests());
        auto [id, callback] = host_->catalogRequests[request];
        std::thread network([id = id, callback = callback, text] { callback->onStoreCatalogResult(id, text); });
        network.join();
    }
    std::string CacheKeyFor(const std::string& user) const {
        return std::string(SdkStoreCatalog::CacheKeyPrefix) + "app-1." + SdkDiagnostics::AccountId(user);
    }

    test_support::HeadlessApp app_;
    test_support::LogCapture log_;
    test_support::TempDir assets_{"store-assets"};  // no fallback: what is shown comes from the host
    std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
    engine::Node* runtimeNode_ = nullptr;
    std::unique_ptr<SdkStoreCatalog> catalog_;
};

TEST_F(StoreCatalogRequestsTest, TheHostBecomingReadyAsksOnceAndTheAnswerIsShownAndCached) {
    catalog_->NotifyOpened();  // not ready yet: nothing to ask
    EXPECT_EQ(Requests(), 0u);

    BecomeReady();
    ASSERT_EQ(Requests(), 1u);
    EXPECT_TRUE(catalog_->RequestInFlight());
    EXPECT_EQ(catalog_->CacheKey(), CacheKeyFor("u-0001"));

    AnswerFromNetwork(0, kOk);
    EXPECT_EQ(catalog_->Current()->Status, StoreCatalogStatus::Unavailable);  // only on the main thread
    app_.RunFrames(1);
    EXPECT_EQ(catalog_->Current()->Status, StoreCatalogStatus::Ready);
    EXPECT_FALSE(catalog_->RequestInFlight());
    EXPECT_TRUE(engine::Prefs::HasKey(CacheKeyFor("u-0001")));

    // The start-up module says so too once the save is settled: the same session, asked again.
    catalog_->OnHostReady();
    EXPECT_EQ(Requests(), 2u);
    EXPECT_EQ(catalog_->Current()->Revision, 3);
}

TEST_F(StoreCatalogRequestsTest, RetryableAnswersGetThreeAttemptsOneThenTwoSecondsApart) {
    BecomeReady();
    AnswerFromNetwork(0, kServerError);
    app_.RunSeconds(0.9);
    EXPECT_EQ(Requests(), 1u);
    app_.RunSeconds(0.2);
    ASSERT_EQ(Requests(), 2u);

    AnswerFromNetwork(1, kNetworkError);
    app_.RunSeconds(1.9);
    EXPECT_EQ(Requests(), 2u);
    app_.RunSeconds(0.2);
    ASSERT_EQ(Requests(), 3u);

    AnswerFromNetwork(2, "<html>gateway</html>");
    app_.RunSeconds(30);
    EXPECT_EQ(Requests(), 3u);
    EXPECT_FALSE(catalog_->RequestInFlight());
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_refresh_gave_up attempts=3"));

    // The next trigger starts over.
    catalog_->NotifyOpened();
    EXPECT_EQ(Requests(), 4u);
}

TEST_F(StoreCatalogRequestsTest, StopCodesAndRefusedCataloguesWaitForTheNextTrigger) {
    BecomeReady();
    size_t request = 0;
    for (const auto& answer : {kUnavailable, kMalformed, kOk, kOk}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(Requests(), request + 1);
        AnswerFromNetwork(request, answer);
        app_.RunSeconds(10);
        EXPECT_EQ(Requests(), request + 1);
        EXPECT_FALSE(catalog_->RequestInFlight());
        catalog_->NotifyOpened();
        ++request;
    }
    EXPECT_EQ(catalog_->Current()->Revision, 3);
}

TEST_F(StoreCatalogRequestsTest, NoAnswerIn25SecondsIsRetriedAndALateAnswerIsIgnored) {
    BecomeReady();
    app_.RunSeconds(24.9);
    EXPECT_EQ(Requests(), 1u);
    app_.RunSeconds(0.2);
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_request_timeout attempt=1"));
    app_.RunSeconds(1);
    ASSERT_EQ(Requests(), 2u);

    AnswerFromNetwork(0, kOk);  // the first attempt gave up on this one
    app_.RunFrames(1);
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_answer_ignored reason=late"));
    EXPECT_EQ(catalog_->Current()->Status, StoreCatalogStatus::Unavailable);
    EXPECT_TRUE(catalog_->RequestInFlight());

    AnswerFromNetwork(1, kOk);
    app_.RunFrames(1);
    EXPECT_EQ(catalog_->Current()->Status, StoreCatalogStatus::Ready);
    EXPECT_FALSE(catalog_->RequestInFlight());
}

TEST_F(StoreCatalogRequestsTest, OpeningTheStoreAsksAtOnceAndTheForegroundAtMostEveryMinute) {
    BecomeReady();
    AnswerFromNetwork(0, kOk);
    app_.RunFrames(1);

    catalog_->NotifyOpened();
    ASSERT_EQ(Requests(), 2u);
    catalog_->NotifyOpened();  // one question at a time
    EXPECT_EQ(Requests(), 2u);
    AnswerFromNetwork(1, kOk);
    app_.RunFrames(1);

    catalog_->NotifyForegroundResumed();
    EXPECT_EQ(Requests(), 2u);
    app_.RunSeconds(60);
    SdkStoreCatalog::NotifyAppForegrounded();
    ASSERT_EQ(Requests(), 3u);
    AnswerFromNetwork(2, kOk);
    app_.RunFrames(1);

    catalog_->NotifyClosed();
    app_.RunSeconds(61);
    SdkStoreCatalog::NotifyAppForegrounded();
    EXPECT_EQ(Requests(), 3u);
}

// Sign-out, an account switch, a reset: the question belongs to a session that ended, and its
// answer must not show or be cached for whoever is there now.
TEST_F(StoreCatalogRequestsTest, AnAnswerForAnEndedSessionIsDropped) {
    BecomeReady();
    host_->userId = "u-0002";
    AnswerFromNetwork(0, kOk);
    app_.RunFrames(1);
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_answer_ignored reason=stale_session"));
    EXPECT_EQ(catalog_->Current()->Status, StoreCatalogStatus::Unavailable);
    EXPECT_FALSE(catalog_->RequestInFlight());
    EXPECT_FALSE(engine::Prefs::HasKey(CacheKeyFor("u-0001")));
    EXPECT_FALSE(engine::Prefs::HasKey(CacheKeyFor("u-0002")));

    host_->userId = "u-0001";
    catalog_->NotifyOpened();
    ASSERT_EQ(Requests(), 2u);
    catalog_->ResetSession();
    EXPECT_FALSE(catalog_->RequestInFlight());
    EXPECT_FALSE(catalog_->StoreOpened());
    EXPECT_FALSE(catalog_->CacheKey());
    log_.Clear();
    AnswerFromNetwork(1, kOk);
    app_.RunFrames(1);
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_answer_ignored reason=late"));
    EXPECT_EQ(catalog_->Current(), StoreCatalogView::Unavailable());

    catalog_->OnHostReady();
    ASSERT_EQ(Requests(), 3u);
    SdkHost::Stop();
    app_.RunFrames(1);
    EXPECT_FALSE(catalog_->RequestInFlight());
    AnswerFromNetwork(2, kOk);
    app_.RunFrames(1);
    EXPECT_EQ(catalog_->Current(), StoreCatalogView::Unavailable());
    catalog_->NotifyOpened();  // signed out: nobody to ask for
    EXPECT_EQ(Requests(), 3u);

    // The next start of the host asks afresh, and that answer counts.
    BecomeReady();
    ASSERT_EQ(Requests(), 4u);
    AnswerFromNetwork(3, kOk);
    app_.RunFrames(1);
    EXPECT_EQ(catalog_->Current()->Status, StoreCatalogStatus::Ready);
    EXPECT_TRUE(engine::Prefs::HasKey(CacheKeyFor("u-0001")));
}

TEST_F(StoreCatalogRequestsTest, AQuestionOutlivedByItsRuntimeOrItsCatalogueEndsCleanly) {
    BecomeReady();
    ASSERT_TRUE(catalog_->RequestInFlight());
    engine::Node::Destroy(runtimeNode_);
    app_.RunFrames(1);
    EXPECT_EQ(SdkRuntime::Instance(), nullptr);
    EXPECT_FALSE(catalog_->RequestInFlight());
    catalog_->NotifyOpened();
    EXPECT_EQ(Requests(), 1u);  // nothing to run it on

    SdkRuntime::Ensure(*engine::Node::Create("SdkRuntime"));
    catalog_->NotifyOpened();
    ASSERT_EQ(Requests(), 2u);
    AnswerFromNetwork(1, kOk);
    app_.RunFrames(1);
    EXPECT_EQ(catalog_->Current()->Status, StoreCatalogStatus::Ready);

    // A catalogue dropped with a question out: its answer and its routine's end find nothing.
    catalog_->NotifyOpened();
    ASSERT_EQ(Requests(), 3u);
    catalog_.reset();
    EXPECT_EQ(SdkStoreCatalog::Instance(), nullptr);
    AnswerFromNetwork(2, kOk);
    app_.RunFrames(2);
    SdkHost::Stop();
    SdkStoreCatalog::NotifyAppForegrounded();
}

}  // namespace
}  // namespace game
