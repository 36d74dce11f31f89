/*
 * Drives the static SdkHost state machine with host events and checks its state, first-sync flag,
 * generation counter, notifications and log lines. Most tests hand events straight to SdkHost, so
 * the effect can be read on the next line. The last one sends them through a fake host and the
 * real bridge, where they wait in the main thread queue until it is drained. Because SdkHost and
 * that queue outlive a test, the fixture resets and drains them on both sides.
 */
#include "game/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "game/core/main_thread_queue.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_registration.h"
#include "support/log_capture.h"

namespace game {
namespace {

using test_sdk::FakeHost;

class SdkHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        // Draining before the recorder is attached lets work left in the queue run without adding
        // entries to states_.
        MainThread().Drain();
        // The recorder captures this, so it must not be notified once the fixture is destroyed.
        // Being attached here, it is the first state subscriber, ahead of those a test adds.
        SdkHost::AddStateChanged([this](SdkHostState s) { states_.push_back(s); });
    }
    void TearDown() override {
        // Queued work runs while the test's state still stands; after the reset it would act on a
        // fresh host.
        MainThread().Drain();
        ResetSdkForTests();
    }
    // Skips the bridge and the queue, so the event is handled before Send returns.
    static void Send(const std::string& event, const std::string& payload = "{}") { SdkHost::OnRawEvent(event, payload); }

    // Holds changes and not events: an event that leaves the state as it was adds nothing.
    std::vector<SdkHostState> states_;
    test_support::LogCapture log_;
};

using S = SdkHostState;

struct Sequence {
    const char* name;
    std::vector<std::pair<std::string, std::string>> events;
    S expected;
    // Tracked apart from the state, because a host can have settled its first sync and still be
    // back in Bootstrapping.
    bool firstSyncSettled;
};

// Readiness waits for the first cloud sync only when the host reported sync progress or an error
// before it said it was ready; every order the host may send them in.
TEST_F(SdkHostTest, FirstSyncGatesReadinessInEveryOrder) {
    // Settling needs progress followed by a resting state. MERGING counts as progress like
    // LOADING, and DIRTY ends it like IDLE. After an ERROR a bare IDLE is not enough, so "error
    // then ready waits" stays in Bootstrapping, while the next row adds LOADING before IDLE and
    // reaches Ready. An IDLE that carries an errorCode is treated as an error. The "ready" stage
    // alone does not make the host ready; that takes the BootstrapReady event. In the last row the
    // flag stays true although the state falls back.
    const std::vector<Sequence> cases = {
        {"ready alone", {{"BootstrapReady", R"({"userId":"u-1"})"}}, S::Ready, true},
        {"loading then ready", {{"CloudSyncStateChanged", R"({"state":"LOADING"})"}, {"BootstrapReady", R"({"userId":"u-1"})"}},
         S::Bootstrapping, false},
        {"loading, ready, idle",
         {{"CloudSyncStateChanged", R"({"state":"LOADING"})"}, {"BootstrapReady", R"({"userId":"u-1"})"},
          {"CloudSyncStateChanged", R"({"state":"IDLE"})"}},
         S::Ready, true},
        {"loading, idle, ready",
         {{"CloudSyncStateChanged", R"({"state":"MERGING"})"}, {"CloudSyncStateChanged", R"({"state":"DIRTY"})"},
          {"BootstrapReady", R"({"userId":"u-1"})"}},
         S::Ready, true},
        {"error then ready waits",
         {{"CloudSyncStateChanged", R"({"state":"ERROR","errorCode":"SNAPSHOT_PROVIDER_FAILED"})"},
          {"BootstrapReady", R"({"userId":"u-1"})"}, {"CloudSyncStateChanged", R"({"state":"IDLE"})"}},
         S::Bootstrapping, false},
        {"error, ready, retried sync",
         {{"CloudSyncStateChanged", R"({"state":"ERROR"})"}, {"BootstrapReady", R"({"userId":"u-1"})"},
          {"CloudSyncStateChanged", R"({"state":"LOADING"})"}, {"CloudSyncStateChanged", R"({"state":"IDLE"})"}},
         S::Ready, true},
        {"idle with an error code marks an error",
         {{"CloudSyncStateChanged", R"({"state":"IDLE","errorCode":"NETWORK_ERROR"})"},
          {"BootstrapReady", R"({"userId":"u-1"})"}},
         S::Bootstrapping, false},
        {"idle without progress changes nothing",
         {{"CloudSyncStateChanged", R"({"state":"IDLE"})"}, {"BootstrapReady", R"({"userId":"u-1"})"}}, S::Ready, true},
        {"stage ready before the ready event",
         {{"BootstrapProgress", R"({"stage":"ready"})"}}, S::Bootstrapping, false},
        {"ready, then syncing again",
         {{"BootstrapReady", R"({"userId":"u-1"})"}, {"BootstrapProgress", R"({"stage":"cloud_syncing"})"}},
         S::Bootstrapping, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sync flags persist between events, so without this reset a LOADING from one row
        // would hold back the ready event of the next.
        SdkHost::ResetForTests();
        SdkHost::Start();
        for (const auto& [event, payload] : c.events) Send(event, payload);
        EXPECT_EQ(SdkHost::State(), c.expected);
        EXPECT_EQ(SdkHost::FirstSyncSettled(), c.firstSyncSettled);
    }
}

TEST_F(SdkHostTest, StagesAndEventsMoveTheStateAndTheSameStateIsNotifiedOnce) {
    SdkHost::Start();
    // Stage names are case sensitive: "Ready" lands in Blocked along with the empty name, so an
    // unmatched stage stops the host and does not let it through.
    const std::vector<std::pair<std::string, S>> stages = {
        {"config_validating", S::Initializing}, {"legal_fetching", S::Initializing},
        {"waiting_terms_acceptance", S::WaitingTerms}, {"terms_gate", S::WaitingTerms},
        {"authenticating", S::WaitingLogin}, {"silent_signing_in", S::WaitingLogin},
        {"waiting_interactive_login", S::WaitingLogin}, {"billing_initializing", S::Bootstrapping},
        {"order_recovering", S::Bootstrapping}, {"cloud_syncing", S::Bootstrapping},
        {"blocked_pre_login", S::Blocked}, {"Ready", S::Blocked}, {"", S::Blocked}, {"failed", S::Failed}};
    for (const auto& [stage, state] : stages) {
        Send("BootstrapProgress", R"({"stage":")" + stage + R"("})");
        EXPECT_EQ(SdkHost::State(), state) << stage;
    }
    // Fourteen stages give six notifications, because neighbours that map to the same state are
    // reported once; Start does not add a second Initializing either.
    EXPECT_EQ(states_, (std::vector<S>{S::Initializing, S::WaitingTerms, S::WaitingLogin, S::Bootstrapping, S::Blocked,
                                       S::Failed}));
    EXPECT_TRUE(log_.Has("[PellumSDK][host] state=WaitingTerms"));

    SdkHost::Start();
    Send("TermsRequired");
    EXPECT_EQ(SdkHost::State(), S::WaitingTerms);
    Send("BootstrapBlocked");
    EXPECT_EQ(SdkHost::State(), S::Blocked);
    // Only the boolean false counts as a failed init. A missing ok and the string "false" leave
    // the host in Blocked, as does true, which does not advance it.
    for (const char* payload : {R"({"ok":true})", R"({})", R"({"ok":"false"})"}) {
        Send("OnInitResult", payload);
        EXPECT_EQ(SdkHost::State(), S::Blocked) << payload;
    }
    Send("OnInitResult", R"({"ok":false,"errorCode":"CONFIG_INVALID"})");
    EXPECT_EQ(SdkHost::State(), S::Failed);
}

// The counter goes 0, 1 on Start, 2 and 3 on the two stops, then 4 on the retry. A stop counts
// even when already signed out, whereas a Start while ready and a Fail leave the number alone.
TEST_F(SdkHostTest, GenerationChangesOnEveryStartThatCountsAndEveryStop) {
    EXPECT_EQ(SdkHost::Generation(), 0);
    SdkHost::Start();
    EXPECT_EQ(SdkHost::Generation(), 1);
    Send("BootstrapReady", R"({"userId":"u-0007"})");
    ASSERT_TRUE(SdkHost::IsReady());
    EXPECT_EQ(SdkHost::UserId(), "u-0007");
    EXPECT_EQ(SdkDiagnostics::CurrentUserId(), "u-0007");  // no host to ask: the ready event's user
    SdkHost::Start();                                       // ignored while ready
    EXPECT_EQ(SdkHost::Generation(), 1);

    SdkHost::Stop();
    EXPECT_EQ(SdkHost::Generation(), 2);
    EXPECT_EQ(SdkHost::State(), S::SignedOut);
    EXPECT_EQ(SdkHost::UserId(), "");
    SdkHost::Stop();
    EXPECT_EQ(SdkHost::Generation(), 3);
    SdkHost::Fail("LOCAL_SAVE_OWNER_UNRESOLVED");
    EXPECT_TRUE(log_.Has("[PellumSDK][host] host_init_failed LOCAL_SAVE_OWNER_UNRESOLVED"));
    SdkHost::Start();  // the retry leaves Failed
    EXPECT_EQ(SdkHost::Generation(), 4);
    EXPECT_EQ(SdkHost::State(), S::Initializing);
}

TEST_F(SdkHostTest, BadPayloadsAndThrowingSubscribersAreContained) {
    SdkHost::Start();
    std::vector<std::string> seen;
    // Records first and throws afterwards, so the failing event still shows up once in seen. The
    // exception text holds a user id on purpose, to show below that it stays out of the log.
    SdkHost::AddSdkEvent([&](const std::string& e, const nlohmann::ordered_json& p) {
        seen.push_back(e + " " + p.dump());
        if (e == "PurchaseVerified") throw std::out_of_range("key u-0001");
    });
    SdkHost::AddSdkEvent([&](const std::string& e, const nlohmann::ordered_json&) { seen.push_back("second " + e); });

    // Text that is not JSON, JSON that is not an object and blank text are all delivered as an
    // empty object, so subscribers can rely on getting one. The event without a name is dropped.
    Send("RedeemResult", "not json");
    Send("RedeemResult", "[1,2]");
    Send("RedeemResult", "  ");
    Send("", R"({"a":1})");
    Send("PurchaseVerified", R"({"transactionKey":"tx-1"})");
    Send("SdkLog", R"({"level":"ERROR","tag":"billing"})");
    // "second PurchaseVerified" is absent because the throw ends delivery of that event, yet the
    // SdkLog event after it reaches both subscribers again.
    EXPECT_EQ(seen, (std::vector<std::string>{"RedeemResult {}", "second RedeemResult", "RedeemResult {}",
                                              "second RedeemResult", "RedeemResult {}", "second RedeemResult",
                                              R"(PurchaseVerified {"transactionKey":"tx-1"})", "SdkLog {\"level\":\"ERROR\",\"tag\":\"billing\"}",
                                              "second SdkLog"}));
    EXPECT_TRUE(log_.Has("[PellumSDK][host] payload_parse_failed RedeemResult"));
    EXPECT_TRUE(log_.Has("[PellumSDK][host] event_dispatch_failed PurchaseVerified:std::out_of_range"));
    EXPECT_FALSE(log_.Has("u-0001"));
    EXPECT_TRUE(log_.Has("[PellumSDK][host] sdk_log_error billing"));

    // A state subscriber that throws stops the rest for that change only.
    std::vector<S> after;
    SdkHost::AddStateChanged([](S) { throw std::runtime_error("boom"); });
    SdkHost::AddStateChanged([&](S s) { after.push_back(s); });
    // The host is still Initializing here, so this is a real change and the subscribers are
    // called; repeating the current state would not notify them.
    Send("TermsRequired");
    EXPECT_TRUE(after.empty());
    EXPECT_TRUE(log_.Has("[PellumSDK][host] state_handler_failed std::runtime_error"));

    // Sign-out drops the event subscribers but keeps the state ones.
    SdkHost::Stop();
    // Emptied after the stop, so anything found below could only come from an event delivered
    // later.
    seen.clear();
    Send("RedeemResult", "{}");
    EXPECT_TRUE(seen.empty());
    // The throwing subscriber is still attached, but the fixture's recorder was added before it
    // and so still sees the sign-out.
    EXPECT_EQ(states_.back(), S::SignedOut);
}

// Through the real bridge: host events reach the state machine on the main thread, lifecycle
// goes back to the host, and a stop is held back until the first sync settled.
TEST_F(SdkHostTest, HostEventsArriveThroughTheBridgeAndLifecycleIsForwarded) {
    auto host = std::make_shared<FakeHost>();
    // The factory returns the instance the test holds, which gives the test access to the listener
    // the bridge installs and to the list of calls it receives.
    PellumSdkVantor::SetHostFactory([host] { return host; });
    SdkHost::Start();
    ASSERT_TRUE(SdkBridge::Initialize("{}"));
    host->listener->onVantorEvent("CloudSyncStateChanged", R"({"state":"LOADING"})");
    host->listener->onVantorEvent("BootstrapReady", R"({"userId":"u-0002"})");
    // The listener only queues the events; without the drain the state machine would not have seen
    // them yet.
    MainThread().Drain();
    EXPECT_EQ(SdkHost::State(), S::Bootstrapping);

    host->calls.clear();
    // Destroy first works through the earlier lifecycle steps. With LOADING seen and no IDLE yet,
    // the stop between pause and destroy is left out and logged, but destroy itself is still sent.
    SdkHost::ForwardDestroy();
    EXPECT_EQ(host->calls, (std::vector<std::string>{"pause", "destroy"}));
    EXPECT_TRUE(log_.Has("[PellumSDK][host] host_stop_suppressed first_sync_unsettled"));

    // This IDLE completes the LOADING from above. The ready event was already received, so the
    // host becomes ready without a second one.
    host->listener->onVantorEvent("CloudSyncStateChanged", R"({"state":"IDLE"})");
    MainThread().Drain();
    EXPECT_TRUE(SdkHost::IsReady());
    host->calls.clear();
    SdkHost::ForwardResume();
    // The first sync has settled, so the same stop that was withheld above now reaches the host.
    SdkHost::ForwardStop();
    EXPECT_EQ(host->calls, (std::vector<std::string>{"resume", "stop"}));
}

}  // namespace
}  // namespace game
