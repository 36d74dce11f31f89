/*
 * Drives a DesktopHost through its public calls against an in-memory backend, a clock that tests
 * move by hand, and a real temporary directory for the host's files. A test builds a host, usually
 * takes it to ready as a new player, then acts and waits on a recording listener before it reads
 * the event trace, the backend's state or session.json. The host answers on its own threads, so a
 * check holds only after a wait that proves the work is done. Rebuilding the host replaces the
 * listener and its counts, while directory, backend, clock and provider live on, which is how a
 * restart of the same device is played.
 */
#include "host/desktop_host.h"

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>

#include "game/sdk/sdk_diagnostics.h"
#include "host/fake_backend.h"
#include "host/host_recorders.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace host_test {
namespace {

using host::DesktopHost;
using host::HostOptions;
using host::HostPrompt;
using host::HostScenario;
using nlohmann::json;

// The last argument turns parse exceptions off, so a missing or malformed file gives a discarded
// value instead of throwing here. A later value() on it does throw, because a discarded value is
// not an object, and the test still fails.
json ReadJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return json::parse(in, nullptr, false);
}

// googletest builds a new fixture for each test, so the directory, backend and clock start fresh
// per test but are shared by the hosts made within one. The callbacks given to the host write into
// the members declared last, under exitMutex.
class DesktopHostTest : public ::testing::Test {
protected:
    // The host goes first: its destroy may still tell the prompt observer, which writes below.
    void TearDown() override { host.reset(); }

    // Builds a listener and a host and initializes it, but stops short of bootstrap. The old host,
    // if there is one, is deleted only when the new one is assigned at the end, so callers that
    // make a second host call onHostDestroy first; otherwise two running hosts would share one
    // directory. Exit codes are kept, prompts are not.
    void Make(HostScenario scenario = {}) {
        listener = std::make_shared<RecordingListener>();
        {
            // The lock ends with this block, before the new host exists, because the host's
            // callbacks take the same mutex.
            std::lock_guard lock(exitMutex);
            prompts.clear();
        }
        HostOptions options;
        options.dataDir = dir.Path();
        options.backend = backend;
        options.clock = clock;
        options.scenario = std::move(scenario);
        // Stands in for ending the process: the code is stored and WaitForExit is woken, so the
        // test goes on running after a restart request.
        options.exitProcess = [this](int code) {
            std::lock_guard lock(exitMutex);
            exitCodes.push_back(code);
            exited.notify_all();
        };
        // Records prompts by name in the order they change. It shares the mutex and the condition
        // variable with the exit codes, so a waiter on either one must recheck its own predicate
        // after waking.
        options.onPromptChanged = [this](const HostPrompt& prompt) {
            std::lock_guard lock(exitMutex);
            prompts.push_back(HostPrompt::KindName(prompt.kind));
            exited.notify_all();
        };
        host = std::make_unique<DesktopHost>(std::move(options));
        // The listener is attached before initialize so that OnInitResult, the first entry of the
        // expected traces, reaches it.
        host->attachVantor(listener);
        // Setting the provider this early lets the first cloud sync run as part of bootstrap. A
        // test that wants none has to clear withProvider before it calls Make.
        if (withProvider) host->setSnapshotProvider(provider);
        host->initialize(nullptr, ValidConfig());
    }

    // A new device: terms, then a new player, up to ready.
    void BootNewPlayer() {
        // Works on a device where the terms are still open and no stored session signs in. On a
        // returning device neither TermsRequired nor the interactive login stage comes, so these
        // waits would not be met. Each answer is given only after the host has reported that it is
        // waiting for it.
        host->bootstrap();
        listener->WaitFor("TermsRequired");
        host->AcceptTerms();
        listener->WaitForTrace("stage:waiting_interactive_login");
        host->NewPlayer();
        listener->WaitForTrace("stage:ready");
    }

    // Ends the old host before Make builds its successor on the same directory. The new host gets
    // a default scenario and a new listener, so event counts start again from one, and the caller
    // still has to call bootstrap.
    void Restart() {
        host->onHostDestroy();
        Make();
    }

    // Moves the host's clock and lets its timed work look at it.
    void Advance(double seconds) {
        // The clock moves first: timed work woken before that would compare its due time with the
        // old time and go back to waiting.
        clock->Advance(seconds);
        host->WakeTimers();
    }

    // Returns the first recorded code and leaves it in the list, so a second call gives the same
    // code again. If none comes within kWait it throws, which googletest reports as a failure of
    // the test.
    int WaitForExit() {
        std::unique_lock lock(exitMutex);
        if (!exited.wait_for(lock, kWait, [&] { return !exitCodes.empty(); })) throw std::runtime_error("no exit");
        return exitCodes.front();
    }

    // Hands out a copy made under the lock, because host threads may append while the test
    // compares.
    std::vector<std::string> Prompts() {
        std::lock_guard lock(exitMutex);
        return prompts;
    }

    test_support::TempDir dir{"host-test"};
    // Plays the server for the hosts of one test. Accounts, snapshots and purchases stay in it
    // when a host is destroyed.
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    // Moves only through Advance, so debounce, retry and delay tests do not depend on real time.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<RecordingListener> listener;
    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    bool withProvider = true;
    // Declared above the mutex and lists that its callbacks use. Members are destroyed in reverse
    // order, so without the reset in TearDown those would be gone while the host could still call
    // back.
    std::unique_ptr<DesktopHost> host;
    // Guards both exitCodes and prompts.
    std::mutex exitMutex;
    std::condition_variable exited;
    std::vector<int> exitCodes;
    std::vector<std::string> prompts;
};

// Fixes the complete event order of a first start. RecoveryStateChanged stands twice because
// recovery reports its start and its end, and the first cloud sync lies between recovery and
// BootstrapReady, so the game has its save before it is told to go on.
TEST_F(DesktopHostTest, NewDeviceGoesThroughTermsAndNewPlayerToReadyInOrder) {
    Make();
    BootNewPlayer();
    listener->WaitForTrace("cloud:IDLE");
    const std::vector<std::string> expected{"OnInitResult",
                                            "stage:config_validating",
                                            "stage:legal_fetching",
                                            "TermsRequired",
                                            "stage:waiting_terms_acceptance",
                                            "stage:terms_gate",
                                            "stage:authenticating",
                                            "stage:waiting_interactive_login",
                                            "LoginStateChanged",
                                            "stage:billing_initializing",
                                            "stage:order_recovering",
                                            "RecoveryStateChanged",
                                            "RecoveryStateChanged",
                                            "cloud:LOADING",
                                            "stage:cloud_syncing",
                                            "cloud:IDLE",
                                            "BootstrapReady",
                                            "stage:ready"};
    EXPECT_EQ(listener->Trace(), expected);

    const auto events = listener->Events();
    // The indexes are positions in the expected trace above: 0 is OnInitResult and 3 is
    // TermsRequired. An event added before them shifts both.
    EXPECT_EQ(events[0].payload, (json{{"ok", true}, {"errorCode", ""}}));
    EXPECT_EQ(events[3].payload.value("version", ""), "terms-1");
    const std::string user = host->getUserId().value_or("");
    EXPECT_EQ(user, "u-0001");
    EXPECT_TRUE(host->isSignedIn());
    EXPECT_TRUE(host->canUsePayments());
    EXPECT_EQ(listener->WaitFor("LoginStateChanged"), (json{{"signedIn", true}, {"userId", user}}));
    EXPECT_EQ(listener->WaitFor("BootstrapReady").value("userId", ""), user);
    // Both questions are followed by None: Terms closes when the terms are accepted, SignIn when
    // the new player is chosen.
    EXPECT_EQ(Prompts(), (std::vector<std::string>{"Terms", "None", "SignIn", "None"}));

    // Every event came from one host thread, never the caller's.
    std::set<std::thread::id> threads;
    for (const auto& e : events) threads.insert(e.thread);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    // The file keeps the account as a hash, but it also holds the key that lets the device sign in
    // again. That is why its permissions are checked as well as its contents.
    const auto file = dir / "host/session.json";
    const json session = ReadJson(file);
    EXPECT_EQ(session.value("termsVersion", ""), "terms-1");
    EXPECT_EQ(session.value("accountId", ""), game::SdkDiagnostics::AccountId(user));
    EXPECT_FALSE(session.value("accountKey", "").empty());
    struct stat st {};
    // An ASSERT, since st says nothing if the call failed. The mask 0777 below drops the file type
    // bits, leaving 0600: read and write for the owner, nothing for group or others.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The directory carries session.json over to the second host, so the terms version and the account
// are already known. The expected trace therefore has no TermsRequired and no waiting stage, and
// silent_signing_in takes the place of the interactive login.
TEST_F(DesktopHostTest, ReturningDeviceSignsInSilentlyAsTheSameUser) {
    Make();
    BootNewPlayer();
    Restart();
    host->bootstrap();
    listener->WaitForTrace("stage:ready");
    const std::vector<std::string> expected{"OnInitResult",          "stage:config_validating",
                                            "stage:legal_fetching",  "stage:terms_gate",
                                            "stage:authenticating",  "stage:silent_signing_in",
                                            "LoginStateChanged",     "stage:billing_initializing",
                                            "stage:order_recovering", "RecoveryStateChanged",
                                            "RecoveryStateChanged",  "cloud:LOADING",
                                            "stage:cloud_syncing",   "cloud:IDLE",
                                            "BootstrapReady",        "stage:ready"};
    EXPECT_EQ(listener->Trace(), expected);
    EXPECT_EQ(host->getUserId(), "u-0001");
    // Make emptied the list, so this covers the second start alone.
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(DesktopHostTest, NewTermsVersionAsksAgainBeforeTheSilentSignIn) {
    Make();
    BootNewPlayer();
    // The first host stored terms-1. The change takes effect when the next bootstrap fetches the
    // legal texts and finds a version other than the stored one.
    backend->termsVersion = "terms-2";
    Restart();
    host->bootstrap();
    EXPECT_EQ(listener->WaitFor("TermsRequired").value("version", ""), "terms-2");
    EXPECT_EQ(host->Prompt().kind, HostPrompt::Kind::Terms);
    host->AcceptTerms();
    // No NewPlayer call is needed on the way here: once the terms are accepted, the stored account
    // signs in silently.
    listener->WaitForTrace("stage:ready");
    EXPECT_EQ(listener->Count("BootstrapReady"), 1);
    EXPECT_EQ(ReadJson(dir / "host/session.json").value("termsVersion", ""), "terms-2");
}

// A host with no provider has no local save to compare, so the sync stage is left out altogether
// and ready still arrives. LOADING must not show either, or a game would wait for a sync that does
// not run.
TEST_F(DesktopHostTest, WithoutAProviderTheFirstSyncIsSkippedWithoutLoading) {
    withProvider = false;
    Make();
    BootNewPlayer();
    const auto trace = listener->Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "cloud:LOADING"), 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "stage:cloud_syncing"), 0);
    EXPECT_EQ(listener->WaitFor("BootstrapReady").value("userId", ""), "u-0001");
}

// Builds the host by hand because Make passes a valid configuration. A refused configuration is
// reported through OnInitResult, and a bootstrap tried afterwards ends in the failed stage.
TEST_F(DesktopHostTest, BadConfigurationFailsInitAndBootstrap) {
    // Created before the host so that lines logged during initialize are captured too; the loop at
    // the end searches them for the secret from the refused configuration.
    test_support::LogCapture logs;
    listener = std::make_shared<RecordingListener>();
    HostOptions options;
    options.dataDir = dir.Path();
    options.backend = backend;
    options.clock = clock;
    host = std::make_unique<DesktopHost>(std::move(options));
    host->attachVantor(listener);
    host->initialize(nullptr, R"({"googleWebClientId":"x","directGameCenter":{"baseUrl":"http://a",
        "appId":"a","appSecret":"very-secret-value"}})");
    EXPECT_EQ(listener->WaitFor("OnInitResult"), (json{{"ok", false}, {"errorCode", "CONFIG_INVALID"}}));
    host->bootstrap();
    listener->WaitForTrace("stage:failed");
    for (const auto& line : logs.Lines()) EXPECT_EQ(line.text.find("very-secret-value"), std::string::npos);
}

// A listener stuck in its callback, until released.
class StuckListener final : public game::VantorEventListener {
public:
    // Counts the call, wakes WaitInside, then blocks the host's event thread. The wait gives up
    // the mutex, so Release and Calls work meanwhile, and its time limit keeps a failing test from
    // hanging for good. Since released is never set back, calls that come after Release return at
    // once.
    void onVantorEvent(const std::string&, const std::string&) override {
        std::unique_lock lock(mutex);
        ++calls;
        changed.notify_all();
        changed.wait_for(lock, kWait, [&] { return released; });
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Returns once the listener has been entered at least once. It also returns on timeout without
    // failing, so the checks after it have to catch that case.
    void WaitInside() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kWait, [&] { return calls > 0; });
    }
    int Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int calls = 0;
};

// Game calls must only hand work over and never wait for an event to be delivered. With the event
// thread held in its callback, a call that waited for delivery would stall, and the block as a
// whole would miss the kWait limit.
TEST_F(DesktopHostTest, GameCallsReturnWhileTheListenerIsStuck) {
    Make();
    BootNewPlayer();
    auto stuck = std::make_shared<StuckListener>();
    // Takes the place of the recording listener, which was needed to reach ready and hears nothing
    // more.
    host->attachVantor(stuck);
    host->markCloudDirty("test");  // DIRTY: the listener sticks in it
    stuck->WaitInside();
    // Run on another thread so that a blocked call shows as a timeout. If the ASSERT below fails,
    // the future's destructor still waits for the calls; the time limit in the stuck listener is
    // what lets them end.
    auto calls = std::async(std::launch::async, [&] {
        auto catalog = std::make_shared<RecordingCatalog>();
        host->saveCloudNow("now");
        host->redeemCode("OK50");
        host->trackEvent("e", "{}");
        host->flushTelemetry();
        host->requestStoreCatalog("r1", catalog);
        host->startConsumablePurchase("gems_100", std::string(32, 'a'));
        host->finishPurchase("tx-unknown", true);
        host->checkpointCloudLocal();
        (void)host->getCachedRemoteSnapshot();
        (void)host->getUserId();
        (void)host->canUsePayments();
        host->onHostPause();
        host->onHostResume();
        host->onHostStop();
        host->bootstrap();
        return host->signOut();
    });
    ASSERT_EQ(calls.wait_for(kWait), std::future_status::ready);
    EXPECT_TRUE(calls.get());
    stuck->Release();
}

// Destroy has to finish a callback that is already running and then let nothing else out. The test
// first shows that it blocks while the listener is inside, then that it ends after the release.
TEST_F(DesktopHostTest, DestroyJoinsAndNothingCallsBackAfterIt) {
    Make();
    BootNewPlayer();
    auto stuck = std::make_shared<StuckListener>();
    host->attachVantor(stuck);
    host->saveCloudNow("test");
    stuck->WaitInside();
    auto catalog = std::make_shared<RecordingCatalog>();
    auto destroyed = std::async(std::launch::async, [&] { host->onHostDestroy(); });
    // Destroy waits for the callback in progress, and for nothing else.
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stuck->Release();
    ASSERT_EQ(destroyed.wait_for(kWait), std::future_status::ready);
    // Both counts are taken after destroy has returned, so even one later callback or provider
    // call makes the comparisons at the end fail.
    const int calls = stuck->Calls();
    const int providerCalls = static_cast<int>(provider->Calls().size());

    // The object still exists here, only its work has ended. These calls must be harmless, and the
    // catalogue request stays without an answer rather than getting an error. Moving the clock by
    // 30 seconds gives leftover timers a chance to show themselves.
    host->markCloudDirty("late");
    host->saveCloudNow("late");
    host->redeemCode("OK50");
    host->requestStoreCatalog("late", catalog);
    host->bootstrap();
    Advance(30);
    host.reset();  // joined already: the destructor finds nothing left
    EXPECT_EQ(stuck->Calls(), calls);
    EXPECT_EQ(static_cast<int>(provider->Calls().size()), providerCalls);
    EXPECT_EQ(catalog->Answers(), 0u);
}

TEST_F(DesktopHostTest, CloudUploadIsDebouncedAndStoresTheLocalText) {
    Make();
    BootNewPlayer();
    listener->WaitForTrace("cloud:IDLE");
    // The first sync may have asked for a build already, so the checks compare with this count and
    // not with zero.
    const int builds = provider->Count("build");
    provider->SetLocal(R"({"level":2})");
    // Two marks report DIRTY twice but lead to one upload: after a second on the host's clock the
    // build count has risen by exactly one and the cloud holds version 1.
    host->markCloudDirty("merge");
    host->markCloudDirty("merge");
    listener->WaitForTrace("cloud:DIRTY", 2);
    EXPECT_EQ(provider->Count("build"), builds);  // waits out the debounce on the host's clock
    Advance(1.0);
    // The second IDLE is the one of this upload; the first belongs to the sync during bootstrap.
    listener->WaitForTrace("cloud:IDLE", 2);
    EXPECT_EQ(provider->Count("build"), builds + 1);
    EXPECT_EQ(backend->SnapshotOf("u-0001").text, R"({"level":2})");
    EXPECT_EQ(backend->SnapshotOf("u-0001").version, 1);
    // After an upload the cached remote copy is the text just sent, with no fetch in between.
    EXPECT_EQ(host->getCachedRemoteSnapshot(), R"({"level":2})");

    // The provider is asked on one host thread only.
    const auto threads = provider->Threads();
    // A set of size one means that every recorded provider call came on the same thread, so a
    // provider needs no locking against itself.
    EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST_F(DesktopHostTest, CachedRemoteSnapshotIsEmptyObjectWithoutACopy) {
    Make();
    // The host is initialized but nobody has signed in. The answer is an empty JSON object and not
    // an empty string, so a caller can parse it in either case.
    EXPECT_EQ(host->getCachedRemoteSnapshot(), "{}");
}

TEST_F(DesktopHostTest, FirstSyncBringsTheCloudCopyToAnEmptyLocalSaveBeforeReady) {
    backend->StoreSnapshot("u-0001", R"({"level":9})");  // the account exists only after NewPlayer
    Make();
    host->bootstrap();
    listener->WaitFor("TermsRequired");
    host->AcceptTerms();
    listener->WaitForTrace("stage:waiting_interactive_login");
    host->NewPlayer();
    listener->WaitForTrace("stage:ready");
    listener->WaitForTrace("cloud:IDLE");
    const auto trace = listener->Trace();
    // The trace is a vector, so comparing iterators compares positions: MERGING has to stand
    // before BootstrapReady.
    const auto merging = std::find(trace.begin(), trace.end(), "cloud:MERGING");
    const auto ready = std::find(trace.begin(), trace.end(), "BootstrapReady");
    ASSERT_NE(merging, trace.end());
    EXPECT_LT(merging, ready);
    // Before ready the host puts the cloud copy in place with apply. After ready it goes through
    // tryApply, which the game may refuse.
    EXPECT_EQ(provider->Count("apply"), 1);
    EXPECT_EQ(provider->Local(), R"({"level":9})");
}

// One outcome of a conflict between this device and another. The version tells whether an upload
// followed: 2 is the other device's copy left alone, 3 is this device's save stored on top of it.
struct ConflictCase {
    const char* name;
    bool gameAccepts;
    const char* localAfter;
    const char* cloudAfter;
    int64_t cloudVersionAfter;
};

// Takes the host fixture as it is and adds the parameter access that TEST_P needs.
class CloudConflictTest : public DesktopHostTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(CloudConflictTest, ConflictFetchesTheCopyAndLetsTheGameDecide) {
    const auto& c = GetParam();
    Make();
    // Set before the boot so that the first sync uploads it as version 1. The host then knows
    // version 1, while the copy stored below makes the cloud version 2, and that gap is what turns
    // the later save into a conflict.
    provider->SetLocal(R"({"level":1})");
    BootNewPlayer();
    listener->WaitForTrace("cloud:IDLE");
    ASSERT_EQ(backend->SnapshotOf("u-0001").version, 1);
    backend->StoreSnapshot("u-0001", R"({"level":5,"other":"device"})");  // v2
    provider->SetLocal(R"({"level":2})");
    provider->SetTryApplyAnswer(c.gameAccepts);
    host->saveCloudNow("test");
    // Counts from the start of this host: the first IDLE ended the first sync, the second ends the
    // conflict, whichever way the game answered.
    listener->WaitForTrace("cloud:IDLE", 2);
    EXPECT_EQ(provider->Count("tryApply"), 1);
    // The game is given the local text that the host was trying to upload, here level 2, next to
    // the cloud copy. Level 5 is accepted in the first case and refused in the second.
    EXPECT_EQ(provider->LastExpected(), R"({"level":2})");
    EXPECT_EQ(provider->Local(), c.localAfter);
    EXPECT_EQ(backend->SnapshotOf("u-0001").text, c.cloudAfter);
    EXPECT_EQ(backend->SnapshotOf("u-0001").version, c.cloudVersionAfter);
}

// The last argument names the cases from their name member, so a failure reads as applied or
// refused instead of an index. Such names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CloudConflictTest,
                         ::testing::Values(ConflictCase{"applied", true, R"({"level":5,"other":"device"})",
                                                        R"({"level":5,"other":"device"})", 2},
                                           // Refused: never applied, and the cloud gets what the game kept.
                                           ConflictCase{"refused", false, R"({"level":2})", R"({"level":2})", 3}),
                         [](const auto& param) { return std::string(param.param.name); });

// Two provider failures are answered with growing delays. The save fails at once, the retry after
// 2 seconds fails too, and the one 4 seconds later succeeds.
TEST_F(DesktopHostTest, ProviderFailureReportsErrorAndRetriesWithBackoff) {
    Make();
    BootNewPlayer();
    listener->WaitForTrace("cloud:IDLE");
    provider->SetLocal(R"({"level":3})");
    provider->SetThrows(2);
    host->saveCloudNow("test");
    listener->WaitForTrace("cloud:ERROR");
    const auto error = listener->Events();
    // Searches from the end for the latest cloud event. The wait above has seen cloud:ERROR, so
    // there is one to find and the result can be dereferenced.
    EXPECT_EQ(std::find_if(error.rbegin(), error.rend(), [](const auto& e) {
                  return e.event == "CloudSyncStateChanged";
              })->payload.value("errorCode", ""),
              "SNAPSHOT_PROVIDER_FAILED");
    Advance(2.0);
    listener->WaitForTrace("cloud:ERROR", 2);
    Advance(4.0);
    listener->WaitForTrace("cloud:IDLE", 2);
    EXPECT_EQ(backend->SnapshotOf("u-0001").text, R"({"level":3})");
    // The knob fails the next call the same way.
    EXPECT_EQ(host->RunCommand({{"cmd", "host"}, {"op", "failNextProviderCall"}}).value("ok", false), true);
    provider->SetLocal(R"({"level":4})");
    host->saveCloudNow("test");
    listener->WaitForTrace("cloud:ERROR", 3);
    // Two seconds are enough again: the success in between set the delay back to its first step.
    Advance(2.0);
    listener->WaitForTrace("cloud:IDLE", 3);
    EXPECT_EQ(backend->SnapshotOf("u-0001").text, R"({"level":4})");
}

TEST_F(DesktopHostTest, SignOutClearsAtOnceAndKeepsTheKeyForContinueAs) {
    Make();
    BootNewPlayer();
    ASSERT_TRUE(host->signOut());
    EXPECT_FALSE(host->isSignedIn());
    EXPECT_EQ(host->getUserId(), "");
    EXPECT_FALSE(host->canUsePayments());
    // The file forgot the session before signOut returned: a host stopped right now must not
    // sign the player in again at the next start.
    const json file = ReadJson(dir / "host/session.json");
    // The fallback "?" differs from the expected empty string, so a member missing from the file
    // fails the check as well.
    EXPECT_EQ(file.value("sessionToken", "?"), "");
    EXPECT_EQ(file.value("accountId", "?"), "");
    // The second one: the first reported the sign-in.
    EXPECT_EQ(listener->WaitFor("LoginStateChanged", 2), (json{{"signedIn", false}, {"userId", ""}}));

    Restart();
    host->bootstrap();
    listener->WaitForTrace("stage:waiting_interactive_login");
    // The file knows the account by its hash only; a raw id still picks it.
    EXPECT_EQ(host->Prompt().knownUsers, (std::vector<std::string>{"player " + game::SdkDiagnostics::Hash8("u-0001")}));
    EXPECT_EQ(host->StateForAutomation()["prompt"], "SignIn");
    // The host can match a raw id by hashing it and comparing with the stored hash. The stored key
    // then signs the player in, which is why signing out clears the session and not the account's
    // entry.
    EXPECT_EQ(host->RunCommand({{"op", "login"}, {"user", "u-0001"}}).value("ok", false), true);
    listener->WaitForTrace("stage:ready");
    EXPECT_EQ(host->getUserId(), "u-0001");
}

// Every file under `folder` whose bytes hold `needle`, relative to the folder.
std::vector<std::string> FilesContaining(const std::filesystem::path& folder, const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Opened as binary so that the search sees the bytes as they are on disk.
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this line from being read as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find(needle) != std::string::npos) found.push_back(entry.path().lexically_relative(folder));
    }
    return found;
}

// Follows the id through three runs: a first sign-in with a sign-out, a return through the hashed
// label, and a silent return. The search at the end covers everything these runs wrote to the
// directory.
TEST_F(DesktopHostTest, NoFileOfTheHostNamesTheUserThroughSignInSignOutAndASilentReturn) {
    const std::string label = "player " + game::SdkDiagnostics::Hash8("u-0001");
    Make();
    BootNewPlayer();
    listener->WaitForTrace("cloud:IDLE");
    ASSERT_TRUE(host->signOut());
    host->bootstrap();
    // The same listener saw this stage during the first boot, so the second occurrence is the one
    // to wait for.
    listener->WaitForTrace("stage:waiting_interactive_login", 2);
    // This run has heard the id from the server: the button may say it.
    EXPECT_EQ(host->Prompt().knownUsers, (std::vector<std::string>{"u-0001"}));

    Restart();
    host->bootstrap();
    listener->WaitForTrace("stage:waiting_interactive_login");
    ASSERT_EQ(host->Prompt().knownUsers, (std::vector<std::string>{label}));
    host->ContinueAs(label);  // as the screen hands it back
    listener->WaitForTrace("stage:ready");
    EXPECT_EQ(host->getUserId(), "u-0001");
    ASSERT_TRUE(host->checkpointCloudLocal());

    Restart();
    host->bootstrap();
    listener->WaitForTrace("stage:ready");
    const auto trace = listener->Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "stage:silent_signing_in"), trace.end());
    EXPECT_EQ(host->getUserId(), "u-0001");
    // The host is stopped before the directory is searched, so no file changes under the scan.
    host->onHostDestroy();

    // FilesContaining looks at contents and not at names. This check covers the name, which
    // carries the hash, and shows that a cloud file was there to be searched.
    EXPECT_TRUE(std::filesystem::exists(dir / ("host/cloud_" + game::SdkDiagnostics::Hash8("u-0001") + ".json")));
    EXPECT_EQ(FilesContaining(dir.Path(), "u-0001"), std::vector<std::string>{});
    EXPECT_EQ(ReadJson(dir / "host/session.json").value("accountId", ""), game::SdkDiagnostics::AccountId("u-0001"));
}

// A false from signOut does not say whether the session is gone. FailsAndStays leaves the player
// signed in, FailsButClears signs them out all the same, so a game has to ask isSignedIn
// afterwards.
TEST_F(DesktopHostTest, SignOutKnobs) {
    HostScenario stays;
    stays.signOut = HostScenario::SignOut::FailsAndStays;
    Make(stays);
    BootNewPlayer();
    EXPECT_FALSE(host->signOut());
    EXPECT_TRUE(host->isSignedIn());

    // Scenario gives the current settings; changing one member and setting the whole again leaves
    // the other knobs as they were.
    auto scenario = host->Scenario();
    scenario.signOut = HostScenario::SignOut::FailsButClears;
    host->SetScenario(scenario);
    EXPECT_FALSE(host->signOut());
    EXPECT_FALSE(host->isSignedIn());
}

TEST_F(DesktopHostTest, SignOutAndRestartWritesTheSessionThenExitsWith75) {
    Make();
    BootNewPlayer();
    ASSERT_TRUE(host->signOutAndRestart());
    // The exit code arrives through the exitProcess callback, and the session file is read only
    // after it. At that point the sign-out must already be on disk, or the restarted host would
    // sign the player in again.
    EXPECT_EQ(WaitForExit(), DesktopHost::RestartExitCode);
    const json session = ReadJson(dir / "host/session.json");
    EXPECT_EQ(session.value("accountId", "x"), "");
    EXPECT_EQ(session.value("sessionToken", "x"), "");
    // The account's entry outlives the sign-out, so the next start can still offer it.
    EXPECT_EQ(session["accounts"].size(), 1u);

    auto scenario = host->Scenario();
    scenario.restart = HostScenario::Restart::Throws;
    host->SetScenario(scenario);
    // A restart can fail in two ways: by an exception that reaches the caller, or by a plain false
    // that signOutAndRestart passes on.
    EXPECT_THROW(host->restartApplication(), std::runtime_error);
    scenario.restart = HostScenario::Restart::ReturnsFalse;
    host->SetScenario(scenario);
    EXPECT_FALSE(host->signOutAndRestart());
}

TEST_F(DesktopHostTest, CatalogueAnswersInTheEnvelopeFromAHostThread) {
    auto early = std::make_shared<RecordingCatalog>();
    listener = std::make_shared<RecordingListener>();
    {
        // The block ends this host before Make starts another one on the same directory.
        HostOptions options;
        options.dataDir = dir.Path();
        options.backend = backend;
        options.clock = clock;
        DesktopHost uninitialised(std::move(options));
        // Asked without initialize: the request still gets an answer, in the same JSON form and
        // with an error code, so a caller is not left waiting.
        uninitialised.requestStoreCatalog("r0", early);
        EXPECT_EQ(json::parse(early->WaitForAnswer().second).value("error_code", ""), "SDK_NOT_READY");
    }
    Make();
    auto catalog = std::make_shared<RecordingCatalog>();
    // No bootstrap and no sign-in has taken place; initialize is enough for the catalogue.
    host->requestStoreCatalog("r1", catalog);
    const auto [id, text] = catalog->WaitForAnswer();
    EXPECT_EQ(id, "r1");
    const json answer = json::parse(text);
    EXPECT_EQ(answer.value("httpStatus", 0), 200);
    EXPECT_EQ(answer.value("code", -1), 0);
    EXPECT_EQ(answer.value("error_code", "x"), "");
    EXPECT_EQ(answer["data"].value("revision", 0), 3);
    EXPECT_EQ(answer["data"]["iap"][0].value("productId", ""), "gems_100");

    // Knobs: an override text, no answer, two answers, another id.
    ASSERT_TRUE(host->RunCommand({{"op", "setCatalog"}, {"data", {{"revision", 9}, {"iap", json::array()}}}})
                    .value("ok", false));
    ASSERT_TRUE(host->RunCommand({{"op", "setCatalog"}, {"answers", 0}}).value("ok", false));
    auto unanswered = std::make_shared<RecordingCatalog>();
    host->requestStoreCatalog("r-none", unanswered);
    // The data with revision 9 stays in force although neither this command nor the one before
    // names it, as the check on the overridden answer shows.
    ASSERT_TRUE(host->RunCommand({{"op", "setCatalog"}, {"answers", 2}, {"requestId", "r-other"}}).value("ok", false));
    auto twice = std::make_shared<RecordingCatalog>();
    host->requestStoreCatalog("r-twice", twice);
    const auto [otherId, overridden] = twice->WaitForAnswer(2);
    EXPECT_EQ(otherId, "r-other");
    EXPECT_EQ(json::parse(overridden)["data"].value("revision", 0), 9);
    EXPECT_EQ(unanswered->Answers(), 0u);  // asked before, on the same thread
    ASSERT_TRUE(host->RunCommand({{"op", "setCatalog"}, {"answers", 1}, {"requestId", ""}}).value("ok", false));
    // The override must be gone from here on. The failure set up next is seen only if the request
    // really goes to the backend.
    ASSERT_TRUE(host->RunCommand({{"op", "setCatalog"}}).value("ok", false));

    // The backend's failure keeps its HTTP status and its code on the way through the answer.
    backend->FailNext("/v1/catalog", 500, "INTERNAL");
    auto failed = std::make_shared<RecordingCatalog>();
    host->requestStoreCatalog("r2", failed);
    const json error = json::parse(failed->WaitForAnswer().second);
    EXPECT_EQ(error.value("httpStatus", 0), 500);
    EXPECT_EQ(error.value("error_code", ""), "INTERNAL");
}

TEST_F(DesktopHostTest, PurchaseSuccessSequenceFinishAndRedeliveryOfUnfinished) {
    Make();
    BootNewPlayer();
    // Drops the boot events, so the trace below holds the purchase and nothing else.
    listener->Clear();
    const std::string id1(32, 'a'), id2(32, 'b');
    // Returning true means that the purchase was started; its result comes later as an event.
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", id1));
    const json verified = listener->WaitFor("PurchaseVerified");
    EXPECT_EQ(listener->Trace(), (std::vector<std::string>{"PaymentUiStateChanged", "PurchaseStarted",
                                                           "PaymentUiStateChanged", "PurchaseVerified"}));
    EXPECT_EQ(listener->Events()[0].payload, (json{{"visible", true}}));
    EXPECT_EQ(verified.value("authorityMode", ""), "DIRECT_GAMECENTER");
    EXPECT_EQ(verified.value("clientPurchaseId", ""), id1);
    EXPECT_EQ(verified.value("productId", ""), "gems_100");
    // The reward travels as JSON text inside a string, so the game has to parse it separately.
    EXPECT_TRUE(verified["rewardJson"].is_string());
    const std::string key = verified.value("transactionKey", "");
    host->finishPurchase(key, true);
    EXPECT_EQ(listener->WaitFor("PurchaseFinished"), (json{{"transactionKey", key}, {"handled", true}}));

    ASSERT_TRUE(host->startConsumablePurchase("gems_100", id2));  // left unfinished
    // Second since the Clear above, as the first purchase was already verified.
    const std::string unfinished = listener->WaitFor("PurchaseVerified", 2).value("transactionKey", "");

    Restart();
    host->bootstrap();
    listener->WaitForTrace("stage:ready");
    // Two purchases were verified but one was finished. Only the unfinished one comes back, under
    // the transaction key it had before, so a game can recognise a reward it has already given.
    ASSERT_EQ(listener->Count("PurchaseVerified"), 1);
    EXPECT_EQ(listener->WaitFor("PurchaseVerified").value("transactionKey", ""), unfinished);
    const auto trace = listener->Trace();
    EXPECT_LT(std::find(trace.begin(), trace.end(), "PurchaseVerified"),
              std::find(trace.begin(), trace.end(), "BootstrapReady"));  // early recovery
}

TEST_F(DesktopHostTest, PurchaseStartIsRefusedForBadIdsAndUnknownProducts) {
    Make();
    BootNewPlayer();
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", std::string(32, 'c')));
    struct Case {
        const char* product;
        std::string id;
    };
    // Each case breaks one rule: an id of 31 characters instead of 32, a letter that is not a hex
    // digit, an id already used by the purchase above, and a product that does not exist.
    for (const auto& c : {Case{"gems_100", std::string(31, 'a')}, Case{"gems_100", std::string(32, 'g')},
                          Case{"gems_100", std::string(32, 'c')}, Case{"no_such", std::string(32, 'd')}}) {
        EXPECT_FALSE(host->startConsumablePurchase(c.product, c.id)) << c.product << " " << c.id;
    }
    HostScenario scenario = host->Scenario();
    // This setting makes the call itself throw, which is a different outcome from the false of a
    // refused start.
    scenario.defaultPurchase = "start_throws";
    host->SetScenario(scenario);
    EXPECT_THROW(host->startConsumablePurchase("gems_100", std::string(32, 'e')), std::runtime_error);
}

TEST_F(DesktopHostTest, PurchaseCancelAndPendingThenCompleted) {
    Make();
    BootNewPlayer();
    ASSERT_TRUE(host->RunCommand({{"op", "setPurchaseScenario"}, {"product", "gems_100"}, {"scenario", "cancel"}})
                    .value("ok", false));
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", std::string(32, '1')));
    EXPECT_EQ(listener->WaitFor("PurchaseCanceled").value("clientPurchaseId", ""), std::string(32, '1'));

    // The scenario is set per product and stays until it is changed, so the cancel from before
    // must be replaced.
    host->RunCommand({{"op", "setPurchaseScenario"}, {"product", "gems_100"}, {"scenario", "pending"}});
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", std::string(32, '2')));
    listener->WaitFor("PurchasePending");
    EXPECT_EQ(listener->Count("PurchaseVerified"), 0);
    // Completing from outside turns the pending purchase into a verified one under the same client
    // id; no second start is involved.
    ASSERT_TRUE(host->RunCommand({{"op", "completePending"}, {"clientPurchaseId", std::string(32, '2')}})
                    .value("ok", false));
    EXPECT_EQ(listener->WaitFor("PurchaseVerified").value("clientPurchaseId", ""), std::string(32, '2'));
}

TEST_F(DesktopHostTest, RedeemSubmitsThenAnswersAndRefusesASecondUse) {
    Make();
    BootNewPlayer();
    host->redeemCode("OK50");
    EXPECT_EQ(listener->WaitFor("RedeemStateChanged"), (json{{"state", "SUBMITTING"}}));
    const json first = listener->WaitFor("RedeemResult");
    EXPECT_EQ(first["ok"], true);
    // The key is built from the user's hash and the code's hash, so the same user and code lead to
    // the same key, and the code itself does not appear in it.
    EXPECT_EQ(first.value("transactionKey", ""), "rd-" + game::SdkDiagnostics::Hash8("u-0001") + "-" +
                                                     game::SdkDiagnostics::Hash8("OK50"));
    EXPECT_EQ(first.value("rewardJson", ""), R"({"1":50})");
    // A used code still gets a result event, with ok false and the server's message.
    host->redeemCode("OK50");
    const json second = listener->WaitFor("RedeemResult", 2);
    EXPECT_EQ(second["ok"], false);
    EXPECT_EQ(second.value("errorCode", ""), "SERVER_REJECTED");
    EXPECT_EQ(second.value("message", ""), "You have already used this code");
}

// The first redeem request is refused because its session is revoked; the host signs in once and
// sends the request again. That makes one more session request and two redeem requests, while the
// game sees a single successful answer.
TEST_F(DesktopHostTest, ExpiredSessionIsRenewedOnceSilentlyAndStored) {
    Make();
    BootNewPlayer();
    const std::string before = ReadJson(dir / "host/session.json").value("sessionToken", "");
    const int signIns = backend->Requests("POST", "/v1/sessions");
    backend->RevokeAllSessions();
    host->redeemCode("OK50");
    EXPECT_EQ(listener->WaitFor("RedeemResult")["ok"], true);
    EXPECT_EQ(backend->Requests("POST", "/v1/sessions"), signIns + 1);
    EXPECT_EQ(backend->Requests("POST", "/v1/codes/redeem"), 2);
    // The new token has to reach the file too, otherwise the next start would come up with the
    // revoked one.
    EXPECT_NE(ReadJson(dir / "host/session.json").value("sessionToken", ""), before);
}

TEST_F(DesktopHostTest, TelemetryIsBatchedAndFlushedOnRequest) {
    Make();
    BootNewPlayer();
    host->trackEvent("merge", R"({"grade":3})");
    // Properties that are not valid JSON do not cost the event: it is sent with an empty object
    // instead.
    host->trackEvent("order", "not json");
    EXPECT_TRUE(backend->Telemetry().empty());
    host->flushTelemetry();
    host->redeemCode("OK50");  // behind the flush on the network thread
    listener->WaitFor("RedeemResult");
    const auto sent = backend->Telemetry();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value("name", ""), "merge");
    EXPECT_EQ(sent[0]["props"], (json{{"grade", 3}}));
    EXPECT_EQ(sent[1]["props"], json::object());
}

TEST_F(DesktopHostTest, AutomationAnswersUnknownOpsWithAnErrorAndDumpsHashedIdsOnly) {
    Make();
    BootNewPlayer();
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", std::string(32, 'f')));
    listener->WaitFor("PurchaseVerified");
    // Where false is expected the fallback is true, so an answer without the ok member fails the
    // check instead of passing by accident.
    EXPECT_EQ(host->RunCommand({{"cmd", "host"}, {"op", "noSuchOp"}}).value("ok", true), false);
    EXPECT_EQ(host->RunCommand({{"cmd", "host"}}).value("ok", true), false);
    EXPECT_EQ(host->RunCommand({{"op", "setPurchaseScenario"}, {"scenario", "bogus"}}).value("ok", true), false);
    EXPECT_EQ(host->RunCommand({{"op", "block"}, {"on", "yes"}}).value("ok", true), false);  // wrong type
    // Even a command that is not a JSON object gets an ordinary error answer and no exception.
    EXPECT_EQ(host->RunCommand(json::array({1, 2})).value("ok", true), false);
    const json dump = host->RunCommand({{"cmd", "host"}, {"op", "dumpState"}});
    EXPECT_TRUE(dump.value("ok", false));
    const std::string text = dump.dump();
    // Neither the user id nor the client purchase id may stand in the dump as plain text. The user
    // appears as a short hash, which is enough to match dumps with each other.
    EXPECT_EQ(text.find("u-0001"), std::string::npos);
    EXPECT_EQ(text.find(std::string(32, 'f')), std::string::npos);
    EXPECT_EQ(dump["session"].value("user", ""), game::SdkDiagnostics::Hash8("u-0001"));
    EXPECT_EQ(dump["transactions"].size(), 1u);

    const json state = host->StateForAutomation();
    EXPECT_EQ(state["session"]["signedIn"], true);
    EXPECT_EQ(state["session"]["termsAccepted"], true);
    EXPECT_EQ(state["events"].value("BootstrapReady", 0), 1);
    EXPECT_EQ(state["prompt"], "None");
}

TEST_F(DesktopHostTest, LateRecoveryHoldsVerifiedPurchasesUntilAfterReady) {
    Make();
    BootNewPlayer();
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", std::string(32, '9')));
    listener->WaitFor("PurchaseVerified");
    HostScenario late;
    late.recovery = HostScenario::Recovery::Late;
    // Restart would give the new host a default scenario, so the two steps are done by hand to
    // pass the late setting.
    host->onHostDestroy();
    Make(late);
    host->bootstrap();
    listener->WaitFor("PurchaseVerified");
    // The second state change marks the end of recovery. Without this wait the last event might
    // not be there yet when the list is read.
    listener->WaitForTrace("RecoveryStateChanged", 2);
    const auto trace = listener->Trace();
    // With early recovery the purchase comes before BootstrapReady; here it has to come after the
    // ready stage.
    EXPECT_GT(std::find(trace.begin(), trace.end(), "PurchaseVerified"),
              std::find(trace.begin(), trace.end(), "stage:ready"));
    const auto events = listener->Events();
    EXPECT_EQ(events.back().event, "RecoveryStateChanged");
    EXPECT_EQ(events.back().payload.value("state", ""), "DONE");
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// Two hosts with separate directories share one backend, which makes them two devices of the same
// player. The code proves the account to the second device, which has no key of its own yet.
TEST_F(DesktopHostTest, ALinkCodeSignsASecondDeviceIntoTheSameAccountAndKeepsItsKey) {
    Make();
    BootNewPlayer();
    const auto code = backend->CreateLinkCode();  // over the first device's session
    ASSERT_TRUE(code.ok);
    host->onHostDestroy();

    test_support::TempDir second{"host-second"};
    auto secondListener = std::make_shared<RecordingListener>();
    HostOptions options;
    options.dataDir = second.Path();
    options.backend = backend;
    options.clock = clock;
    // Declared after its directory and listener, so it is destroyed before either of them.
    DesktopHost device(std::move(options));
    device.attachVantor(secondListener);
    device.initialize(nullptr, ValidConfig());
    device.bootstrap();
    secondListener->WaitFor("TermsRequired");
    EXPECT_EQ(device.RunCommand({{"cmd", "host"}, {"op", "acceptTerms"}}).value("ok", false), true);
    secondListener->WaitForTrace("stage:waiting_interactive_login");
    EXPECT_TRUE(device.Prompt().knownUsers.empty());
    // The failed attempt must leave the sign-in prompt open: the right code follows without a new
    // bootstrap and still leads to ready.
    device.LinkAccount("u-0001", "wrong-code");
    device.LinkAccount("u-0001", code.body.value("linkCode", ""));
    secondListener->WaitForTrace("stage:ready");
    EXPECT_EQ(device.getUserId(), "u-0001");
    const json session = ReadJson(second / "host/session.json");
    EXPECT_EQ(session["accounts"][0].value("accountId", ""), game::SdkDiagnostics::AccountId("u-0001"));
    // A key is stored with the account here as well, so this device does not depend on the code
    // for later sign-ins.
    EXPECT_FALSE(session["accounts"][0].value("accountKey", "").empty());
    device.onHostDestroy();
}

TEST_F(DesktopHostTest, ScenarioKnobsThroughAutomation) {
    Make();
    // A value outside the known ones is refused with an error answer.
    EXPECT_FALSE(host->RunCommand({{"op", "setScenario"}, {"recovery", "sometimes"}}).value("ok", true));
    ASSERT_TRUE(host->RunCommand({{"op", "setScenario"}, {"paymentsOn", false}, {"installUiFails", true}})
                    .value("ok", false));
    EXPECT_FALSE(host->installBuiltinUi());
    // Switching payments off does not hold up the bootstrap. The player is signed in and reaches
    // ready, and purchases are refused afterwards.
    BootNewPlayer();
    EXPECT_TRUE(host->isSignedIn());
    EXPECT_FALSE(host->canUsePayments());
    EXPECT_FALSE(host->startConsumablePurchase("gems_100", std::string(32, 'a')));
    const auto logs = listener->Events();
    const auto isError = [](const auto& e) { return e.event == "SdkLog" && e.payload.value("level", "") == "error"; };
    EXPECT_NE(std::find_if(logs.begin(), logs.end(), isError), logs.end());

    host->onHostDestroy();
    // The new host has a default scenario, so the knobs set above play no part in the blocked
    // start.
    Make();
    // Without an "on" member the command switches blocking on. The bootstrap then ends before
    // login, and BootstrapReady must not come.
    ASSERT_TRUE(host->RunCommand({{"op", "block"}}).value("ok", false));
    host->bootstrap();
    listener->WaitFor("BootstrapBlocked");
    listener->WaitForTrace("stage:blocked_pre_login");
    EXPECT_EQ(listener->Count("BootstrapReady"), 0);
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// Holds a snapshot build open while the first player signs out and a second one signs in, then
// lets it go on. The finished build belongs to u-0001, so the host has to drop it instead of
// sending it over the new session.
TEST_F(DesktopHostTest, AnUploadCaughtBySignOutNeverReachesTheNextAccount) {
    Make();
    BootNewPlayer();
    listener->WaitForTrace("cloud:IDLE");
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    // The hook runs inside the provider's build call on the host's thread. It reports that it is
    // inside and waits there for release, with a time limit so that a failing test still ends.
    provider->OnNextBuild([&] {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait_for(lock, kWait, [&] { return release; });
    });
    host->saveCloudNow("test");
    {
        // The lock lives in its own block, since the hook needs the mutex again to leave its wait.
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return inside; }));
    }
    ASSERT_TRUE(host->signOut());
    host->bootstrap();
    listener->WaitForTrace("stage:waiting_interactive_login", 2);
    host->NewPlayer();
    // Login changes so far: u-0001 in, u-0001 out, u-0002 in. The old build is released only after
    // the third, otherwise the two accounts would not overlap.
    listener->WaitFor("LoginStateChanged", 3);
    ASSERT_EQ(host->getUserId(), "u-0002");
    {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    listener->WaitForTrace("stage:ready", 2);
    listener->WaitForTrace("cloud:IDLE", 2);
    // Version 0 means that nothing was stored for the new account, and the count of PUT requests
    // shows that the old text was not even sent.
    EXPECT_EQ(backend->SnapshotOf("u-0002").version, 0);
    EXPECT_EQ(backend->Requests("PUT", "/v1/snapshot"), 0);
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// Drops the game's last reference to the host from inside an event, as a careless owner might.
class EndingListener final : public game::VantorEventListener {
public:
    // Keeps a reference to the fixture's own pointer, so the reset in the callback ends the host
    // that is making the call.
    explicit EndingListener(std::unique_ptr<DesktopHost>& host) : host_(host) {}
    void onVantorEvent(const std::string&, const std::string&) override {
        std::unique_lock lock(mutex);
        // Events that still come after the reset must not touch the pointer again.
        if (done) return;
        // The game's own call must have returned first: destroying an object another thread is
        // still inside is undefined whoever does it.
        changed.wait(lock, [&] { return callReturned; });
        // The destructor runs on the host's event thread here, so it cannot wait for that thread
        // to end. The mutex stays locked meanwhile, and the test sees done only after the
        // destructor has returned.
        host_.reset();
        done = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool callReturned = false;
    bool done = false;

private:
    std::unique_ptr<DesktopHost>& host_;
};

TEST_F(DesktopHostTest, TheHostMayBeDestroyedFromItsOwnEventCallback) {
    Make();
    BootNewPlayer();
    // The test keeps its own reference, so the listener outlives the host that calls it.
    auto ending = std::make_shared<EndingListener>(host);
    host->attachVantor(ending);
    host->saveCloudNow("test");
    std::unique_lock lock(ending->mutex);
    // Set after saveCloudNow has returned, under the listener's mutex. The wait below gives the
    // mutex up, and only then can the callback go on to destroy the host.
    ending->callReturned = true;
    ending->changed.notify_all();
    ASSERT_TRUE(ending->changed.wait_for(lock, kWait, [&] { return ending->done; }));
    EXPECT_EQ(host, nullptr);
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

TEST_F(DesktopHostTest, ScriptAnswersGivenBeforeThePromptsAreKeptForThem) {
    Make();
    // Both commands are accepted although no prompt is up yet. The user "new" chooses a new
    // player, as the id u-0001 at the end confirms.
    ASSERT_TRUE(host->RunCommand({{"cmd", "host"}, {"op", "acceptTerms"}}).value("ok", false));
    ASSERT_TRUE(host->RunCommand({{"cmd", "host"}, {"op", "login"}, {"user", "new"}}).value("ok", false));
    host->bootstrap();
    listener->WaitForTrace("stage:ready");
    const auto trace = listener->Trace();
    // The player-facing sequence is the one of a player who answered at once.
    for (const char* step : {"TermsRequired", "stage:waiting_terms_acceptance", "stage:terms_gate",
                             "stage:waiting_interactive_login", "LoginStateChanged"})
        EXPECT_EQ(std::count(trace.begin(), trace.end(), step), 1) << step;
    EXPECT_EQ(host->getUserId(), "u-0001");

    // Used up: the next bootstrap's prompt waits for a new answer.
    ASSERT_TRUE(host->signOut());
    host->bootstrap();
    // A stored answer serves one prompt. If it were kept, the host would sign in by itself here
    // and this wait would be followed by a login.
    listener->WaitForTrace("stage:waiting_interactive_login", 2);
    EXPECT_EQ(host->Prompt().kind, HostPrompt::Kind::SignIn);
    EXPECT_FALSE(host->isSignedIn());
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

TEST_F(DesktopHostTest, AProviderSetAfterReadyGetsTheFirstSyncThenUploads) {
    withProvider = false;
    Make();
    BootNewPlayer();
    // Stored after the boot, which made no sync without a provider, so the host has not seen this
    // copy.
    backend->StoreSnapshot("u-0001", R"({"level":4})");
    provider->SetLocal(R"({"level":1})");
    // Setting the provider is enough to start the sync that bootstrap left out; no save or dirty
    // mark is needed.
    host->setSnapshotProvider(provider);
    listener->WaitForTrace("cloud:IDLE");
    EXPECT_EQ(provider->Count("apply"), 0);  // after ready the copy is only offered
    EXPECT_EQ(provider->Count("tryApply"), 1);
    EXPECT_EQ(provider->Local(), R"({"level":4})");
    provider->SetLocal(R"({"level":5})");
    host->saveCloudNow("test");
    // The upload is accepted because the sync before it taught the host the current cloud version.
    listener->WaitForTrace("cloud:IDLE", 2);
    EXPECT_EQ(backend->SnapshotOf("u-0001").text, R"({"level":5})");
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

TEST_F(DesktopHostTest, RedeemDelayRunsOnTheHostClock) {
    Make();
    BootNewPlayer();
    // The answer is due 70 seconds after the request. Advancing 69 leaves it one second short, and
    // the next second reaches the due time exactly, which already counts as due.
    ASSERT_TRUE(host->RunCommand({{"op", "setRedeemDelay"}, {"seconds", 70}}).value("ok", false));
    host->redeemCode("OK50");
    listener->WaitFor("RedeemStateChanged");
    Advance(69);
    EXPECT_EQ(listener->Count("RedeemResult"), 0);  // not due: nothing can have answered
    Advance(1);
    EXPECT_EQ(listener->WaitFor("RedeemResult")["ok"], true);
}

TEST_F(DesktopHostTest, StopUploadsOnlyAfterTheFirstSync) {
    Make();
    host->onHostStop();  // nobody signed in, nothing synced
    BootNewPlayer();
    listener->WaitForTrace("cloud:IDLE");
    // Had the stop before sign-in started an upload, more than these two cloud events would be
    // here.
    EXPECT_EQ(listener->Count("CloudSyncStateChanged"), 2);  // LOADING, IDLE of the first sync
    provider->SetLocal(R"({"level":8})");
    // The stop uploads without waiting for the debounce: the clock is not moved before the second
    // IDLE.
    host->onHostStop();
    listener->WaitForTrace("cloud:IDLE", 2);
    EXPECT_EQ(backend->SnapshotOf("u-0001").text, R"({"level":8})");
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// The payment sheet: the purchase waits for the player, and each answer ends it as the scenario
// it stands for would.
class PaymentSheetTest : public DesktopHostTest {
protected:
    // Starts a purchase of gems_100 and waits for the sheet; the events so far are cleared.
    void OpenSheet(const std::string& id) {
        // Leaves the trace holding just the event that shows the sheet. The ASSERT in the next
        // step returns from this helper alone, so the calling test would still run on after a
        // failure.
        listener->Clear();
        ASSERT_TRUE(host->startConsumablePurchase("gems_100", id));
        listener->WaitFor("PaymentUiStateChanged");
        WaitForPrompt(HostPrompt::Kind::Payment);
    }
    // The prompt is set before its observer hears of it.
    void WaitForPrompt(HostPrompt::Kind kind) {
        std::unique_lock lock(exitMutex);
        // The result of the wait is not looked at; after a timeout the check below compares the
        // kinds and reports it.
        exited.wait_for(lock, kWait, [&] { return !prompts.empty() && prompts.back() == HostPrompt::KindName(kind); });
        // Given up before calling into the host, whose prompt observer takes the same mutex.
        lock.unlock();
        ASSERT_EQ(HostPrompt::KindName(host->Prompt().kind), std::string(HostPrompt::KindName(kind)));
    }
    void MakeWithSheet() {
        HostScenario scenario;
        scenario.defaultPurchase = "sheet";
        Make(scenario);
        BootNewPlayer();
    }
};

TEST_F(PaymentSheetTest, ShowsTheCatalogueOfferAndWaitsForThePlayer) {
    MakeWithSheet();
    const std::string id(32, 'a');
    OpenSheet(id);
    const HostPrompt sheet = host->Prompt();
    EXPECT_EQ(sheet.productId, "gems_100");
    EXPECT_EQ(sheet.priceText, "$0.99");
    EXPECT_EQ(sheet.gemAmount, 100);
    // PurchaseStarted is missing on purpose: with the sheet open the game knows only that payment
    // UI is visible, and the start is reported once the player has chosen.
    EXPECT_EQ(listener->Trace(), std::vector<std::string>{"PaymentUiStateChanged"});
    EXPECT_EQ(listener->Events()[0].payload, (json{{"visible", true}}));
    // The backend already has the purchase on record while the sheet waits, so cancelling has
    // something to close.
    EXPECT_EQ(backend->PurchaseState(backend->PurchaseKeyOf(id)), "STARTED");
    // One sheet at a time: another purchase meanwhile is not started.
    EXPECT_FALSE(host->startConsumablePurchase("gems_100", std::string(32, 'b')));
    EXPECT_EQ(host->StateForAutomation().value("prompt", ""), "Payment");
    // An unknown choice is refused, and the sheet is not answered by it.
    EXPECT_FALSE(host->RunCommand({{"op", "pay"}, {"choice", "maybe"}}).value("ok", true));
}

TEST_F(PaymentSheetTest, EachChoiceSendsItsRowAndLeavesTheBackendState) {
    MakeWithSheet();
    struct Case {
        const char* choice;
        std::vector<std::string> trace;
        const char* backendState;
    };
    // Pay, cancel and later report the start, hide the sheet and then give the outcome. Decline
    // has no PurchaseStarted, because that purchase failed before it began.
    const Case cases[] = {
        {"pay", {"PurchaseStarted", "PaymentUiStateChanged", "PurchaseVerified"}, "VERIFIED"},
        {"cancel", {"PurchaseStarted", "PaymentUiStateChanged", "PurchaseCanceled"}, "CANCELED"},
        {"later", {"PurchaseStarted", "PaymentUiStateChanged", "PurchasePending"}, "PENDING"},
        {"decline", {"PaymentUiStateChanged", "PurchaseStartFailed"}, "START_FAILED"},
    };
    // Gives the cases the ids of 32 ones, twos, threes and fours. The third, "later", is completed
    // by that id after the loop, so the order of the cases matters.
    char digit = '1';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const std::string id(32, digit++);
        OpenSheet(id);
        // Removes the event that showed the sheet, so the trace begins with what the choice
        // caused.
        listener->Clear();
        ASSERT_TRUE(host->RunCommand({{"op", "pay"}, {"choice", c.choice}}).value("ok", false));
        listener->WaitFor(c.trace.back());
        EXPECT_EQ(listener->Trace(), c.trace);
        const auto events = listener->Events();
        for (const auto& e : events) {
            if (e.event == "PaymentUiStateChanged") {
                EXPECT_EQ(e.payload, (json{{"visible", false}}));
            } else {
                EXPECT_EQ(e.payload.value("clientPurchaseId", ""), id);
            }
        }
        if (std::string(c.choice) == "decline") {
            EXPECT_EQ(events.back().payload.value("errorCode", ""), "BILLING_UNAVAILABLE");
        }
        EXPECT_EQ(backend->PurchaseState(backend->PurchaseKeyOf(id)), c.backendState);
        EXPECT_EQ(host->Prompt().kind, HostPrompt::Kind::None);
    }
    // A choice with no sheet up is refused and changes nothing.
    EXPECT_FALSE(host->RunCommand({{"op", "pay"}, {"choice", "pay"}}).value("ok", true));

    // "Pay later" stays pending until it is completed.
    const std::string later(32, '3');
    ASSERT_TRUE(host->RunCommand({{"op", "completePending"}, {"clientPurchaseId", later}}).value("ok", false));
    EXPECT_EQ(listener->WaitFor("PurchaseVerified").value("clientPurchaseId", ""), later);
    EXPECT_EQ(backend->PurchaseState(backend->PurchaseKeyOf(later)), "VERIFIED");
}

TEST_F(PaymentSheetTest, ChoosingFromAnotherThreadPays) {
    MakeWithSheet();
    OpenSheet(std::string(32, 'c'));
    // The join ends the call before the test goes on, so what is waited for next is the purchase
    // and not the thread.
    std::thread([&] { host->ChoosePayment(DesktopHost::PaymentChoice::Pay); }).join();
    EXPECT_EQ(listener->WaitFor("PurchaseVerified").value("productId", ""), "gems_100");
}

TEST_F(PaymentSheetTest, SignOutCancelsTheSheetBeforeTheSessionGoes) {
    MakeWithSheet();
    const std::string id(32, 'd');
    OpenSheet(id);
    listener->Clear();
    ASSERT_TRUE(host->signOut());
    listener->WaitFor("LoginStateChanged");
    // The purchase is closed while its player is still signed in: the cancel comes before
    // LoginStateChanged, so the game can still tie it to the right user.
    EXPECT_EQ(listener->Trace(), (std::vector<std::string>{"PurchaseStarted", "PaymentUiStateChanged",
                                                           "PurchaseCanceled", "LoginStateChanged"}));
    EXPECT_EQ(host->Prompt().kind, HostPrompt::Kind::None);
    host->ChoosePayment(DesktopHost::PaymentChoice::Pay);  // too late: nothing is paid
    host->redeemCode("E_NET");  // a marker behind the cancel and the choice on the network thread
    listener->WaitFor("RedeemResult");
    EXPECT_EQ(backend->PurchaseState(backend->PurchaseKeyOf(id)), "CANCELED");
    EXPECT_EQ(listener->Count("PurchaseVerified"), 0);
}

TEST_F(PaymentSheetTest, DestroyCancelsTheSheetAndHidesIt) {
    MakeWithSheet();
    const std::string id(32, 'e');
    OpenSheet(id);
    // Remembered so that destroy can be shown to change the prompt exactly once.
    const auto shown = Prompts().size();
    host->onHostDestroy();
    // Read without a wait: the cancel must have reached the backend by the time onHostDestroy
    // returns.
    EXPECT_EQ(backend->PurchaseState(backend->PurchaseKeyOf(id)), "CANCELED");
    const auto prompts = Prompts();
    ASSERT_EQ(prompts.size(), shown + 1);
    EXPECT_EQ(prompts.back(), "None");
}

TEST_F(PaymentSheetTest, TheGameHostDefaultsToTheSheetAndTestsToSuccess) {
    // The default is settled in the constructor from paymentSheet, so neither host needs
    // initialize.
    EXPECT_EQ(DesktopHost(HostOptions{}).Scenario().defaultPurchase, "success");
    HostOptions options;
    options.paymentSheet = true;
    EXPECT_EQ(DesktopHost(std::move(options)).Scenario().defaultPurchase, "sheet");
}

// The gift codes the host answers itself, with the payload each one gives.
TEST_F(DesktopHostTest, TestGiftCodesAnswerTheirPayloads) {
    Make();
    BootNewPlayer();
    const std::string user = game::SdkDiagnostics::Hash8("u-0001");
    // Builds the same key as the backend does for its own codes, so a game cannot tell the two
    // sources apart by it.
    auto key = [&](const std::string& code) { return "rd-" + user + "-" + game::SdkDiagnostics::Hash8(code); };
    auto failure = [](const std::string& code, const std::string& message = "") {
        return json{{"ok", false}, {"errorCode", code}, {"message", message}, {"transactionKey", ""},
                    {"rewardJson", ""}};
    };
    // A success with one member changed (null: left out).
    auto successWith = [&](const std::string& code, const char* member, json value) {
        // Starts from a correct success and damages one member. For example, "ok" becomes the text
        // "true", or is removed altogether when the value is null.
        json s{{"ok", true}, {"errorCode", ""}, {"message", ""}, {"transactionKey", key(code)},
               {"rewardJson", R"({"1":50})"}};
        if (value.is_null()) {
            s.erase(member);
        } else {
            s[member] = std::move(value);
        }
        return s;
    };
    // A failure without the errorCode member, which is different from one whose code is empty.
    json none = failure("");
    none.erase("errorCode");
    const std::vector<std::pair<std::string, json>> cases{
        {"NOKEY", successWith("NOKEY", "transactionKey", "")},
        {"OKTEXT", successWith("OKTEXT", "ok", "true")},
        {"OKMISSING", successWith("OKMISSING", "ok", nullptr)},
        {"E_EMPTY", failure("EMPTY_INPUT")},
        {"E_BUSY", failure("REDEEM_BUSY")},
        {"E_NOTREADY", failure("SDK_NOT_READY")},
        {"E_NET", failure("NETWORK_ERROR")},
        {"E_AUTHNET", failure("AUTH_NETWORK")},
        {"E_INVALID", failure("REDEEM_INVALID_CODE")},
        {"E_ACTIVITY", failure("ACTIVITY_UNAVAILABLE")},
        {"E_AUTH1", failure("UNAUTHORIZED")},
        {"E_AUTH2", failure("AUTH_FAILED")},
        {"E_AUTH3", failure("AUTH_TOKEN_EXPIRED")},
        {"E_AUTH4", failure("AUTH_SERVER")},
        {"E_RESP", failure("RESPONSE_INVALID")},
        {"E_UNKNOWN", failure("XYZ")},
        {"E_NONE", none},
        {"SR_LIMIT", failure("SERVER_REJECTED", "You have reached the limit")},
        {"SR_LIMIT_ZH", failure("SERVER_REJECTED", "已达到该兑换码的使用上限")},
        {"SR_EXPIRED_ZH", failure("SERVER_REJECTED", "已过期")},
        {"SR_ENDED_ZH", failure("SERVER_REJECTED", "活动已结束")},
        {"SR_USAGE", failure("SERVER_REJECTED", "USAGE LIMIT REACHED")},
        {"SR_EMPTY_ZH", failure("SERVER_REJECTED", "不能为空")},
        {"SR_BLANK", failure("SERVER_REJECTED", "")},
        {"SR_BOTH", failure("SERVER_REJECTED", "you have reached the usage limit: usage limit reached")},
    };
    int n = 0;
    for (const auto& [code, payload] : cases) {
        host->redeemCode(code);
        // The counter moves on by one per code, so a code that answered twice would shift the
        // later results and break the comparison. Payloads are compared whole, so an extra member
        // fails too.
        EXPECT_EQ(listener->WaitFor("RedeemResult", ++n), payload) << code;
    }
    EXPECT_EQ(backend->Requests("POST", "/v1/codes/redeem"), 0);  // none of them reached the backend

    // Every other code is the backend's; with the knob off, so are these.
    host->redeemCode("OK50");
    EXPECT_EQ(listener->WaitFor("RedeemResult", ++n).value("transactionKey", ""), key("OK50"));
    // With the knob off the same text is an ordinary code that the backend does not know, which is
    // why it now counts as the second request there.
    ASSERT_TRUE(host->RunCommand({{"op", "setScenario"}, {"testCodes", false}}).value("ok", false));
    host->redeemCode("E_NET");
    EXPECT_EQ(listener->WaitFor("RedeemResult", ++n).value("errorCode", ""), "REDEEM_INVALID_CODE");
    EXPECT_EQ(backend->Requests("POST", "/v1/codes/redeem"), 2);
}

TEST_F(DesktopHostTest, SlowNeverAndDuplicateCodesOnTheHostClock) {
    Make();
    BootNewPlayer();
    const std::string slowKey =
        "rd-" + game::SdkDiagnostics::Hash8("u-0001") + "-" + game::SdkDiagnostics::Hash8("SLOW70");
    host->redeemCode("SLOW70");
    host->redeemCode("NEVER");
    host->redeemCode("DUP");
    // SLOW70 and NEVER were sent earlier but hold their answers, so results one and two are both
    // from DUP.
    const json dup = listener->WaitFor("RedeemResult", 2);
    EXPECT_EQ(listener->Events().back().payload, dup);  // DUP: the same answer twice, nothing else yet
    EXPECT_EQ(dup["ok"], true);
    // SLOW70 is due at 70. At 69 only the marker answers, as result three, and one more second
    // brings result four.
    Advance(69);
    host->redeemCode("E_BUSY");  // a marker: everything due by now has answered before it
    listener->WaitFor("RedeemResult", 3);
    EXPECT_EQ(listener->Events().back().payload.value("errorCode", ""), "REDEEM_BUSY");
    Advance(1);
    const json slow = listener->WaitFor("RedeemResult", 4);
    EXPECT_EQ(slow["ok"], true);
    EXPECT_EQ(slow.value("transactionKey", ""), slowKey);
    // An hour on the host's clock: if NEVER had a long delay instead of none at all, its answer
    // would come before the next marker.
    Advance(3600);
    host->redeemCode("E_BUSY");
    listener->WaitFor("RedeemResult", 5);
    EXPECT_EQ(listener->Count("RedeemResult"), 5);  // NEVER never answered

    // Used up like a stored code.
    host->redeemCode("DUP");
    EXPECT_EQ(listener->WaitFor("RedeemResult", 6).value("message", ""), "You have already used this code");
}

TEST_F(DesktopHostTest, AfterSignOutAndRedeliverCodesAnswerLater) {
    Make();
    BootNewPlayer();
    host->redeemCode("AFTER_SIGNOUT");
    host->redeemCode("REDELIVER");
    // REDELIVER answers first although it was sent second, so a held answer does not block the
    // ones behind it.
    const json first = listener->WaitFor("RedeemResult");
    EXPECT_EQ(first.value("transactionKey", ""),
              "rd-" + game::SdkDiagnostics::Hash8("u-0001") + "-" + game::SdkDiagnostics::Hash8("REDELIVER"));
    EXPECT_EQ(listener->Count("RedeemResult"), 1);  // AFTER_SIGNOUT holds its answer
    ASSERT_TRUE(host->signOut());
    const json late = listener->WaitFor("RedeemResult", 2);
    EXPECT_EQ(late.value("transactionKey", ""), "rd-" + game::SdkDiagnostics::Hash8("u-0001") + "-" +
                                                    game::SdkDiagnostics::Hash8("AFTER_SIGNOUT"));
    auto trace = listener->Trace();
    EXPECT_EQ(trace.back(), "RedeemResult");
    // The held answer comes right after the event that reports the sign-out, when no user is
    // signed in any more. Its key still carries the hash of the user who sent the code.
    EXPECT_EQ(trace[trace.size() - 2], "LoginStateChanged");

    listener->Clear();
    host->bootstrap();
    listener->WaitForTrace("stage:waiting_interactive_login");
    host->ContinueAs("u-0001");
    listener->WaitForTrace("stage:ready");
    ASSERT_EQ(listener->Count("RedeemResult"), 1);
    // The repeated answer equals the first one member for member, including the key, by which a
    // game can tell that the reward was already given.
    EXPECT_EQ(listener->WaitFor("RedeemResult"), first);
    trace = listener->Trace();
    EXPECT_LT(std::find(trace.begin(), trace.end(), "RedeemResult"),
              std::find(trace.begin(), trace.end(), "BootstrapReady"));
}

}  // namespace
}  // namespace host_test


namespace host_test {
namespace {

// Each defect is paid on the backend like a success, and the one result sent for it is wrong in
// exactly its own way; the next bootstrap sends every one of them again as stored.
TEST_F(DesktopHostTest, PurchaseDefectsSendOneWrongResultAndRedeliverTheStoredTransaction) {
    // Gives the catalogue a second product, which the wrong_product case can name in place of the
    // one bought.
    backend->moreProducts = {"gems_500"};
    struct Case {
        const char* scenario;
        const char* field;  // the member that is wrong, "" for none
        std::function<void(const json& sent)> check;
    };
    const std::vector<Case> cases = {
        {"wrong_product", "productId", [](const json& sent) { EXPECT_EQ(sent.value("productId", ""), "gems_500"); }},
        {"unknown_client_id", "clientPurchaseId",
         [](const json& sent) {
             const std::string id = sent.value("clientPurchaseId", "");
             EXPECT_EQ(id.size(), 32u);
             EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
         }},
        {"empty_key", "transactionKey", [](const json& sent) { EXPECT_EQ(sent["transactionKey"], ""); }},
        {"authority_server", "authorityMode", [](const json& sent) { EXPECT_EQ(sent["authorityMode"], "SERVER"); }},
        {"server_grant", "authorityMode", [](const json& sent) { EXPECT_EQ(sent["authorityMode"], "SERVER"); }},
    };
    Make();
    BootNewPlayer();
    std::map<std::string, std::string> idOfKey;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        listener->Clear();
        ASSERT_TRUE(host->RunCommand({{"op", "setPurchaseScenario"}, {"product", "gems_100"}, {"scenario", c.scenario}})
                        .value("ok", false));
        // 31 letters and one digit give the 32 characters an id must have. From a tenth case on
        // the number would have two digits and the id would be refused.
        const std::string id = std::string(31, 'a') + std::to_string(++n);
        ASSERT_TRUE(host->startConsumablePurchase("gems_100", id));
        const json sent = listener->WaitFor("PurchaseVerified");
        const std::string key = backend->PurchaseKeyOf(id);
        ASSERT_FALSE(key.empty());
        EXPECT_EQ(backend->PurchaseState(key), "VERIFIED");
        idOfKey[key] = id;
        // What a correct result for this purchase looks like. The loop compares every member with
        // it except the one the case spoils, so a defect that spread to a second member would be
        // found.
        const json real{{"transactionKey", key},     {"productId", "gems_100"},      {"clientPurchaseId", id},
                        {"rewardJson", ""},          {"authorityMode", "DIRECT_GAMECENTER"}};
        for (const auto& [field, value] : real.items()) {
            if (field == c.field) continue;
            EXPECT_EQ(sent[field], value) << field;
        }
        EXPECT_NE(sent[c.field], real[c.field]);
        c.check(sent);
        EXPECT_EQ(listener->Count("PurchaseVerified"), 1);
        if (std::string(c.scenario) == "server_grant") {
            const auto trace = listener->Trace();
            const auto grant = std::find(trace.begin(), trace.end(), "ServerGrantResult");
            ASSERT_NE(grant, trace.end());
            EXPECT_LT(grant, std::find(trace.begin(), trace.end(), "PurchaseVerified"));
            const json g = listener->WaitFor("ServerGrantResult");
            EXPECT_EQ(g.value("transactionKey", ""), key);
            // The two fallbacks differ, so the check also fails when both events lack a grantId.
            EXPECT_EQ(g.value("grantId", ""), sent.value("grantId", "?"));
            EXPECT_TRUE(g["projection"].is_object());
        } else {
            EXPECT_EQ(listener->Count("ServerGrantResult"), 0);
        }
    }

    Restart();
    host->bootstrap();
    listener->WaitForTrace("stage:ready");
    const auto events = listener->Events();
    std::map<std::string, std::string> redelivered;
    for (const auto& e : events) {
        if (e.event != "PurchaseVerified") continue;
        EXPECT_EQ(e.payload.value("productId", ""), "gems_100");
        EXPECT_EQ(e.payload.value("authorityMode", ""), "DIRECT_GAMECENTER");
        redelivered[e.payload.value("transactionKey", "")] = e.payload.value("clientPurchaseId", "");
    }
    // The purchases were left unfinished, so recovery returns them with the right product and
    // mode. Equal maps mean that each key came back with its own client id and that no unknown key
    // came along.
    EXPECT_EQ(redelivered, idOfKey);
}

// With the knob, recovery also sends what the device's other accounts left open, each asked for
// with that account's own key over a session that ends at once; the signed-in session stays, and a
// finish the game asks for such a purchase is never sent, so it waits for its own player.
TEST_F(DesktopHostTest, RecoveryForEveryUserSendsOtherAccountsPurchasesAndNeverFinishesThem) {
    Make();
    BootNewPlayer();
    const std::string theirs(32, '7');
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", theirs));  // u-0001 leaves it unfinished
    const std::string key = listener->WaitFor("PurchaseVerified").value("transactionKey", "");
    ASSERT_TRUE(host->signOut());
    host->bootstrap();
    listener->WaitForTrace("stage:waiting_interactive_login", 2);
    host->NewPlayer();
    listener->WaitForTrace("stage:ready", 2);
    ASSERT_EQ(host->getUserId(), "u-0002");
    EXPECT_EQ(listener->Count("PurchaseVerified"), 1);  // by default only the user's own

    HostScenario all;
    all.recoverAllUsers = true;
    host->onHostDestroy();
    // The device now knows two accounts, and u-0002 is the one whose session is stored and signs
    // in silently.
    Make(all);
    host->bootstrap();
    listener->WaitForTrace("stage:ready");
    ASSERT_EQ(host->getUserId(), "u-0002");
    ASSERT_EQ(listener->Count("PurchaseVerified"), 1);
    const json sent = listener->WaitFor("PurchaseVerified");
    EXPECT_EQ(sent.value("transactionKey", ""), key);
    EXPECT_EQ(sent.value("clientPurchaseId", ""), theirs);
    EXPECT_EQ(sent.value("authorityMode", ""), "DIRECT_GAMECENTER");
    // The session opened to ask for the other account's purchases is closed again by the time
    // ready is reported.
    EXPECT_EQ(backend->SessionsOf("u-0001"), 0);

    // The purchase belongs to u-0001 while u-0002 is signed in. The host holds the finish back and
    // counts it, which the dump shows as foreignFinishes, and the purchase stays VERIFIED on the
    // backend.
    host->finishPurchase(key, false);
    host->redeemCode("OK50");  // behind the finish on the network thread, over u-0002's session
    EXPECT_EQ(listener->WaitFor("RedeemResult")["ok"], true);
    EXPECT_EQ(listener->Count("PurchaseFinished"), 0);
    EXPECT_EQ(backend->PurchaseState(key), "VERIFIED");
    const json dump = host->RunCommand({{"op", "dumpState"}});
    EXPECT_EQ(dump.value("foreignFinishes", -1), 1);
    EXPECT_EQ(dump["scenario"].value("recoverAllUsers", false), true);
    EXPECT_EQ(dump.dump().find("u-0001"), std::string::npos);

    // Its own player back: sent again, and now it can be finished.
    ASSERT_TRUE(host->signOut());
    listener->Clear();
    host->bootstrap();
    listener->WaitForTrace("stage:waiting_interactive_login");
    host->ContinueAs("u-0001");
    listener->WaitForTrace("stage:ready");
    EXPECT_EQ(listener->WaitFor("PurchaseVerified").value("transactionKey", ""), key);
    host->finishPurchase(key, true);
    listener->WaitFor("PurchaseFinished");
    EXPECT_EQ(backend->PurchaseState(key), "FINISHED");
}

// A gift code's answer has no acknowledgement: every bootstrap sends the user's recent successes
// again, early or late with the purchases, and an answer lost on the way is sent that way too.
TEST_F(DesktopHostTest, RecentRedemptionsAreSentAgainAtEveryBootstrap) {
    Make();
    BootNewPlayer();
    // A negative count and a number given as text are both refused, and the valid command that
    // follows shows the value it set.
    EXPECT_FALSE(host->RunCommand({{"op", "setScenario"}, {"loseRedeemResults", -1}}).value("ok", true));
    EXPECT_FALSE(host->RunCommand({{"op", "setScenario"}, {"loseRedeemResults", "1"}}).value("ok", true));
    const json set = host->RunCommand({{"op", "setScenario"}, {"loseRedeemResults", 1}});
    ASSERT_TRUE(set.value("ok", false));
    EXPECT_EQ(set["scenario"].value("loseRedeemResults", 0), 1);
    host->redeemCode("OK50");  // used on the backend, its answer lost
    // The first use did reach the backend, so this one is rejected. The rejection is the first
    // result the game sees, since the answer before it was lost.
    host->redeemCode("OK50");
    const json second = listener->WaitFor("RedeemResult");
    EXPECT_EQ(second.value("errorCode", ""), "SERVER_REJECTED");
    EXPECT_EQ(listener->Count("RedeemResult"), 1);
    // The knob counts down with each lost answer and is used up after one.
    EXPECT_EQ(host->Scenario().loseRedeemResults, 0);

    const json expected{{"ok", true},
                        {"errorCode", ""},
                        {"message", ""},
                        {"transactionKey", "rd-" + game::SdkDiagnostics::Hash8("u-0001") + "-" +
                                               game::SdkDiagnostics::Hash8("OK50")},
                        {"rewardJson", R"({"1":50})"}};
    for (const auto recovery : {HostScenario::Recovery::Early, HostScenario::Recovery::Late}) {
        SCOPED_TRACE(recovery == HostScenario::Recovery::Early ? "early" : "late");
        HostScenario scenario;
        scenario.recovery = recovery;
        host->onHostDestroy();
        Make(scenario);
        host->bootstrap();
        // Waiting for both the end of recovery and the ready stage fits either order: early
        // recovery ends before ready, late recovery after it.
        listener->WaitForTrace("RecoveryStateChanged", 2);
        listener->WaitForTrace("stage:ready");
        ASSERT_EQ(listener->Count("RedeemResult"), 1);
        EXPECT_EQ(listener->WaitFor("RedeemResult"), expected);
        const auto trace = listener->Trace();
        const auto sent = std::find(trace.begin(), trace.end(), "RedeemResult");
        const auto ready = std::find(trace.begin(), trace.end(), "BootstrapReady");
        // A comparison of positions: true for early recovery, and false for late, where the answer
        // follows BootstrapReady.
        EXPECT_EQ(sent < ready, recovery == HostScenario::Recovery::Early);
        // Sent inside the recovery, before its DONE.
        EXPECT_EQ(std::find(sent, trace.end(), "RecoveryStateChanged") != trace.end(), true);
    }

    // Another account on the device hears nothing of it.
    ASSERT_TRUE(host->signOut());
    // Drops the answer sent to u-0001 during the late round, so the zero at the end speaks for the
    // new account alone.
    listener->Clear();
    host->bootstrap();
    listener->WaitForTrace("stage:waiting_interactive_login");
    host->NewPlayer();
    listener->WaitForTrace("stage:ready");
    EXPECT_EQ(listener->Count("RedeemResult"), 0);
}

}  // namespace
}  // namespace host_test
