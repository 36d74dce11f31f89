// The host's start-up module inside whole start-ups: each failure waits on the loading screen's
// retry button and a retry gets through; a blocked host is waited for with the save still open to
// the cloud copy; another account's save is set aside and the start runs again for the signed-in
// one; carried-over records come back; purchase results wait for the currencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/time.h"
#include "startup_fixture.h"

namespace game::test_account {
namespace {

using test_support::FaultMode;
using test_support::FsCall;

// Each row pairs a way to break the start with the step that undoes it, plus the reason code
// expected in the "host_init_failed" line. The steps take the fixture as an argument because the
// table is built once, outside any test, while the fixture object exists only while a test runs.
struct FailureCase {
    const char* name;
    const char* code;
    std::function<void(StartupFixture&)> breakIt;
    std::function<void(StartupFixture&)> mendIt;
};

// The first row damages a real file on disk, while the others change what the scripted host
// answers. A new row needs a mendIt that fully reverses its breakIt, or the tap on retry meets the
// same fault again.
const FailureCase kFailures[] = {
    {"ConfigUnreadable", "CONFIG_READ_FAILED", [](StartupFixture& f) { std::filesystem::remove(f.ConfigPath()); },
     [](StartupFixture& f) { WriteText(f.ConfigPath(), kConfig); }},
    {"InitializeFalse", "INITIALIZE_FAILED", [](StartupFixture& f) { f.script.initializeThrows = true; },
     [](StartupFixture& f) { f.script.initializeThrows = false; }},
    {"BuiltinUiFalse", "UI_INSTALL_FAILED", [](StartupFixture& f) { f.script.uiInstalls = false; },
     [](StartupFixture& f) { f.script.uiInstalls = true; }},
    {"BootstrapFailed", "BOOTSTRAP_FAILED", [](StartupFixture& f) { f.script.boot = HostScript::Boot::Fail; },
     [](StartupFixture& f) { f.script.boot = HostScript::Boot::Ready; }},
};

// TEST_P needs both bases: the fixture supplies the start-up run, and WithParamInterface supplies
// GetParam().
class StartupFailureTest : public StartupFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, WaitsOnTheRetryButtonAndARetryGetsThrough) {
    const FailureCase& c = GetParam();
    c.breakIt(*this);
    Boot();
    ASSERT_TRUE(Until([] { return SdkInitModule::WaitingForRetry(); }));
    EXPECT_TRUE(log.Has(Line("host_init_failed", c.code)));
    EXPECT_TRUE(log.Has(Line("bootstrap_retry_required")));
    EXPECT_FALSE(log.Has(Line("retry_button_missing")));
    EXPECT_TRUE(RetryShown());
    EXPECT_EQ(SdkHost::State(), SdkHostState::Failed);

    // Nothing is tried again without the player, and nothing after the module starts meanwhile.
    const size_t bootstraps = HostCalls("bootstrap").size();
    run->Seconds(10);
    EXPECT_TRUE(SdkInitModule::WaitingForRetry());
    // A count of exactly one after ten seconds shows that the module stays parked. A silent
    // automatic retry would fail again and log a second line.
    EXPECT_EQ(log.Count(Line("host_init_failed", c.code)), 1);
    // This compares with the number taken before the wait rather than a fixed one, so the check
    // holds however many bootstrap calls a row made before it failed.
    EXPECT_EQ(HostCalls("bootstrap").size(), bootstraps);
    EXPECT_TRUE(SdkStartupWindow::IsOpen());
    EXPECT_TRUE(handovers.empty());

    // The mend has to come before the tap, because the tap starts the new attempt.
    c.mendIt(*this);
    TapRetry();
    ASSERT_TRUE(Until([this] { return InGame(); }));
    EXPECT_TRUE(log.Has(Line("host_init_retry")));
    EXPECT_FALSE(SdkInitModule::WaitingForRetry());
    EXPECT_TRUE(SdkHost::IsReady());
    EXPECT_EQ(log.Count(Line("host_ready", "user=" + SdkDiagnostics::Hash8(kUser))), 1);
    // One handover in total means the failed attempt never reached the next module, and the retry
    // reached it once.
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_FALSE(handovers[0].windowOpen);
    EXPECT_EQ(handovers[0].marker, Account());
}

// The row's name becomes the last part of the test name, for example ".../ConfigUnreadable".
// GoogleTest requires these to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EachFailure, StartupFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

using StartupModuleTest = StartupFixture;

// Blocked is a waiting state, not a failure, so the module must neither offer a retry nor move on
// until the host reports ready.
TEST_F(StartupModuleTest, ABlockedHostIsWaitedForWithTheWindowOpenAndReadinessClosesIt) {
    script.boot = HostScript::Boot::Block;
    Boot();
    ASSERT_TRUE(Until([] { return SdkHost::State() == SdkHostState::Blocked; }));
    // A timeout in the module that ran out within these twenty seconds would show up below as a
    // changed state or a retry button.
    run->Seconds(20);
    EXPECT_EQ(SdkHost::State(), SdkHostState::Blocked);
    EXPECT_FALSE(SdkInitModule::WaitingForRetry());
    EXPECT_FALSE(RetryShown());
    // Both values of the first argument are searched, so a failure line found under either one
    // fails the test.
    EXPECT_TRUE(log.Find(false, 2, Line("host_init_failed")).empty());
    EXPECT_TRUE(log.Find(true, 2, Line("host_init_failed")).empty());
    // While the host may still replace the save with the cloud copy, nothing after it has started.
    EXPECT_TRUE(SdkStartupWindow::IsOpen());
    EXPECT_TRUE(handovers.empty());
    EXPECT_FALSE(log.Has(Line("host_ready", "user=" + SdkDiagnostics::Hash8(kUser))));

    Host().BecomeReady();
    ASSERT_TRUE(Until([this] { return InGame(); }));
    EXPECT_EQ(log.Count(Line("host_ready", "user=" + SdkDiagnostics::Hash8(kUser))), 1);
    EXPECT_FALSE(SdkStartupWindow::IsOpen());
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_FALSE(handovers[0].windowOpen);
    // Still one bootstrap call: the wait ended because the same host became ready, not because the
    // start was repeated.
    EXPECT_EQ(HostCalls("bootstrap").size(), 1u);
}

// A save with 40 coins that the owner marker gives to another account.
void WriteForeignSave(StartupFixture& f) {
    f.WritePreviousSave([](SaveFile& file) { file.GetSaveObject<SimpleIntSave>("coins")->SetValue(40); });
    // Ownership is decided by the marker, not by the save's contents, so naming kOtherUser here is
    // what makes the 40 coins foreign to the signed-in account.
    WriteText(f.MarkerPath(), StartupFixture::Account(kOtherUser));
}

TEST_F(StartupModuleTest, AnotherAccountsSaveIsSetAsideAndTheStartRunsAgainOnAnEmptySave) {
    WriteForeignSave(*this);
    BootIntoGame();

    // The set-aside copy is looked up under its owner's account, not the signed-in one, and must
    // still hold its 40 coins.
    auto aside = ReadSave(QuarantinedSave(Account(kOtherUser)));
    ASSERT_TRUE(aside);
    EXPECT_EQ(CoinsIn(*aside), 40);
    EXPECT_TRUE(log.Has(Line("local_save_isolated_rebuild")));
    // The first host was let go and a fresh one bootstrapped in a later host session.
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_NE(std::find(hosts[0]->calls.begin(), hosts[0]->calls.end(), "destroy"), hosts[0]->calls.end());
    EXPECT_EQ(HostCalls("bootstrap").size(), 2u);
    // The later generation shows that the second host belongs to a new session and does not carry
    // on the first one.
    EXPECT_GT(hosts[1]->bootGeneration, hosts[0]->bootGeneration);
    EXPECT_TRUE(SdkHost::IsReady());

    // Two hosts were started but there is one handover, so the next module never saw the foreign
    // save. Its coins read 0, not 40.
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].coins, 0);
    EXPECT_EQ(handovers[0].marker, Account());
    EXPECT_FALSE(handovers[0].windowOpen);
}

TEST_F(StartupModuleTest, ASaveThatCannotBeSetAsideWaitsOnRetryUntouched) {
    WriteForeignSave(*this);
    // The fault hits the rename of save.save, so the set-aside fails while the save is still in
    // its place.
    fs->Inject({FsCall::Rename, 1, 0, FaultMode::Fail, "save.save"});
    Boot();
    ASSERT_TRUE(Until([] { return SdkInitModule::WaitingForRetry(); }));
    EXPECT_TRUE(log.Has(Line("local_save_isolation_blocked", "account switch halted")));
    EXPECT_TRUE(RetryShown());
    run->Seconds(5);
    EXPECT_TRUE(SdkInitModule::WaitingForRetry());
    EXPECT_TRUE(handovers.empty());
    // No second host appears, because the start runs again only after the foreign save has been
    // moved away.
    EXPECT_EQ(hosts.size(), 1u);
    EXPECT_TRUE(SdkStartupWindow::IsOpen());
    // The save and its marker must stay a matching pair: 40 coins, still owned by the other
    // account. Had either changed alone, the next start would credit the coins to the wrong
    // player.
    auto live = ReadSave(SavePath());
    ASSERT_TRUE(live);
    EXPECT_EQ(CoinsIn(*live), 40);
    EXPECT_EQ(ReadText(MarkerPath()), Account(kOtherUser));

    // The injected fault is dropped before the tap, so the retry's rename can succeed.
    fs->Reset();
    TapRetry();
    ASSERT_TRUE(Until([this] { return InGame(); }));
    auto aside = ReadSave(QuarantinedSave(Account(kOtherUser)));
    ASSERT_TRUE(aside);
    EXPECT_EQ(CoinsIn(*aside), 40);
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0].coins, 0);
    EXPECT_EQ(handovers[0].marker, Account());
}

TEST_F(StartupModuleTest, TheSignedInAccountsCarryOverIsMergedBackBeforeTheNextModule) {
    // Builds a carry-over file with no purchases or receipts and a single ledger key, so a merge
    // shows up as exactly that key in the ledger.
    const auto carryOver = [](const std::string& account, const std::string& key) {
        return R"({"accountId":")" + account + R"(","archivedAtUnix":1,"purchases":[],"receipts":[],"ledger":[")" +
               key + R"("]})";
    };
    WriteText(CarryOver(), carryOver(Account(), "tx-owed-to-me"));
    const std::string othersText = carryOver(Account(kOtherUser), "tx-owed-to-other");
    WriteText(CarryOver(Account(kOtherUser)), othersText);
    BootIntoGame();

    ASSERT_EQ(handovers.size(), 1u);
    // The ledger is read as it stood at the handover, which proves the merge was done before the
    // next module started.
    EXPECT_EQ(handovers[0].ledger, std::vector<std::string>{"tx-owed-to-me"});
    EXPECT_FALSE(std::filesystem::exists(CarryOver()));
    // The merged key must also be in the save on disk. The carry-over file is already gone, so a
    // merge held only in memory would be lost on exit.
    auto saved = ReadSave(SavePath());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetSaveObject<RewardLedger>(RewardLedger::KEY)->ProcessedKeys,
              std::vector<std::string>{"tx-owed-to-me"});
    // Another account's file waits for that account.
    EXPECT_EQ(ReadText(CarryOver(Account(kOtherUser))), othersText);
}

TEST_F(StartupModuleTest, APurchaseVerifiedAtStartIsPaidOnlyOnceTheCurrenciesExist) {
    const std::string clientPurchaseId = "0123456789abcdef0123456789abcdef";
    WritePreviousSave([&](SaveFile& file) {
        PurchaseSnapshotRecord record;
        record.ClientPurchaseId = clientPurchaseId;
        record.ProductId = "gems_100";
        record.AccountId = Account();
        record.PriceUsd = "0.99";
        // The clock gives milliseconds and the record holds seconds, so 1700000000123 is stored as
        // 1700000000.
        record.CreatedAtUnix = engine::Time::UtcNowUnixMillis() / 1000;
        record.Rewards = {{1, 100}};
        file.GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)->Add(record);
    });
    // With the marker naming the signed-in account, the save is kept in place, and the purchase
    // record inside it is still there when the transaction arrives.
    WriteText(MarkerPath(), Account());
    // The host re-delivers the open transaction while it bootstraps.
    script.recovery = [&] {
        // This carries the same clientPurchaseId as the record in the save, which ties the
        // delivered transaction to the stored rewards.
        Host().Send("PurchaseVerified", {{"transactionKey", "tx-1"},
                                         {"productId", "gems_100"},
                                         {"clientPurchaseId", clientPurchaseId},
                                         {"rewardJson", ""},
                                         {"authorityMode", "DIRECT_GAMECENTER"},
                                         {"source", "purchase"},
                                         {"grantId", nullptr}});
    };
    // Holding the economy back opens a gap between "host ready" and "currencies exist", and the
    // purchase result arrives in that gap.
    economyMayStart = false;
    Boot();
    ASSERT_TRUE(Until([] { return SdkHost::IsReady() && !SdkStartupWindow::IsOpen(); }));
    run->Seconds(5);
    const auto& purchases = SdkInitModule::Wired().purchases;
    ASSERT_TRUE(purchases);
    EXPECT_FALSE(purchases->Gate().IsOpen());
    EXPECT_EQ(purchases->Gate().HeldCount(), 1u);
    // The host must not be told to finish while the result is held. Finishing first would close
    // the transaction before the player had been paid.
    EXPECT_TRUE(HostCalls("finish").empty());

    economyMayStart = true;
    ASSERT_TRUE(Until([this] { return InGame(); }));
    EXPECT_TRUE(purchases->Gate().IsOpen());
    EXPECT_EQ(purchases->Gate().HeldCount(), 0u);
    // Comparing the whole list shows one finish for tx-1 and no other, so opening the gate let the
    // held result through once.
    EXPECT_EQ(HostCalls("finish"), std::vector<std::string>{"finish tx-1 true"});
    EXPECT_EQ(CurrencyController::Get(CurrencyType::Gems), 100);
}

}  // namespace
}  // namespace game::test_account
