// Signing out of a game started in full: the order that keeps everything the player owns (save
// committed, cloud copy up to date, what the account is owed archived, and only then the host's
// sign-out, the files moved aside and the restart), the refusals that keep the player signed in
// with the tip and the button usable again, and the rebuild from the boot entry where the host
// cannot restart the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/commerce/redeem_flow.h"
#include "game/sdk/sdk_copy.h"
#include "game/sdk/sdk_save_bridge.h"
#include "startup_fixture.h"

namespace game::test_account {
namespace {

using test_support::FaultMode;
using test_support::FsCall;

const std::string kTip(SdkCopy::SignOutFailed);

class SignOutFixture : public StartupFixture {
public:
    void SetUp() override {
        StartupFixture::SetUp();
        script.disk = [this] { return Disk(); };
        BootIntoGame();
        // Played since the last save: only the sign-out's own commit puts this on disk.
        SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(77);
        SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->Add("tx-paid");
    }

    // What the disk and the host session hold, as one line.
    std::string Disk() const {
        std::string line;
        if (auto live = ReadSave(SavePath())) line = "save coins=" + std::to_string(CoinsIn(*live));
        else line = "no save";
        line += std::filesystem::exists(CarryOver()) ? ", archive" : ", no archive";
        if (std::filesystem::exists(QuarantinedSave(Account()))) line += ", set aside";
        line += std::filesystem::exists(MarkerPath()) ? ", marker" : ", no marker";
        return line + ", host " + std::string(SdkHost::StateName(SdkHost::State()));
    }
    size_t Journaled(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& entry : script.journal) n += entry.starts_with(prefix);
        return n;
    }
    bool Restarted() const { return Journaled("signOutAndRestart") > 0; }
    // The sign-out ran to the host's restart.
    void ExpectSignedOutAndSetAside() {
        EXPECT_TRUE(Restarted());
        EXPECT_FALSE(std::filesystem::exists(SavePath()));
        EXPECT_FALSE(std::filesystem::exists(MarkerPath()));
        auto aside = ReadSave(QuarantinedSave(Account()));
        ASSERT_TRUE(aside);
        EXPECT_EQ(CoinsIn(*aside), 77);
        EXPECT_TRUE(log.Has(Line("host_account_state_cleared")));
    }
};

using SignOutFlowTest = SignOutFixture;

TEST_F(SignOutFlowTest, EverythingIsKeptBeforeTheHostSignsOutAndMovedAsideBeforeTheRestart) {
    script.cloudSave = HostScript::CloudSave::Silent;
    AccountLogoutFlow::RequestSignOut();
    EXPECT_TRUE(AccountLogoutFlow::IsRunning());
    AccountLogoutFlow::RequestSignOut();  // a second tap starts nothing more
    run->Seconds(2);
    EXPECT_EQ(script.journal,
              std::vector<std::string>{"saveCloudNow sign_out | save coins=77, no archive, marker, host Ready"});

    // Nothing goes on until the host has uploaded and settled.
    Host().Send("CloudSyncStateChanged", {{"state", "LOADING"}});
    run->Seconds(2);
    EXPECT_EQ(script.journal.size(), 1u);
    Host().Send("CloudSyncStateChanged", {{"state", "IDLE"}});
    ASSERT_TRUE(Until([this] { return Restarted(); }, 120));
    EXPECT_EQ(script.journal, (std::vector<std::string>{
                                  "saveCloudNow sign_out | save coins=77, no archive, marker, host Ready",
                                  "signOut | save coins=77, archive, marker, host Ready",
                                  "signOutAndRestart | no save, archive, set aside, no marker, host SignedOut",
                              }));
    const auto archived = SdkPendingCarryOver::Parse(ReadText(CarryOver()));
    EXPECT_EQ(archived.accountId, Account());
    EXPECT_EQ(archived.ledger, std::vector<std::string>{"tx-paid"});
    ExpectSignedOutAndSetAside();
    EXPECT_TRUE(tips.empty());
    EXPECT_FALSE(SdkSaveBridge::IsAttached());
}

TEST_F(SignOutFlowTest, AnEarlierUploadStillOnItsWayDoesNotPassForTheSignOutsOwn) {
    script.cloudSave = HostScript::CloudSave::Silent;
    // A save notice's upload a moment ago: its events reach the game with the next frame.
    Host().Send("CloudSyncStateChanged", {{"state", "DIRTY"}});
    Host().Send("CloudSyncStateChanged", {{"state", "LOADING"}});
    Host().Send("CloudSyncStateChanged", {{"state", "IDLE"}});
    AccountLogoutFlow::RequestSignOut();
    run->Seconds(2);
    EXPECT_EQ(Journaled("signOut |"), 0u);
    EXPECT_TRUE(AccountLogoutFlow::IsRunning());

    Host().Send("CloudSyncStateChanged", {{"state", "LOADING"}});
    Host().Send("CloudSyncStateChanged", {{"state", "IDLE"}});
    ASSERT_TRUE(Until([this] { return Restarted(); }, 120));
    ExpectSignedOutAndSetAside();
}

TEST_F(SignOutFlowTest, ACloudSaveThatFailsOnceGoesOnWithTheHostsOwnRetry) {
    script.cloudSave = HostScript::CloudSave::Error;
    AccountLogoutFlow::RequestSignOut();
    run->Seconds(3);
    EXPECT_TRUE(AccountLogoutFlow::IsRunning());
    EXPECT_EQ(Journaled("signOut |"), 0u);
    EXPECT_TRUE(tips.empty());

    // The host uploads again by itself a few seconds after the error.
    Host().Send("CloudSyncStateChanged", {{"state", "LOADING"}});
    Host().Send("CloudSyncStateChanged", {{"state", "IDLE"}});
    ASSERT_TRUE(Until([this] { return Restarted(); }, 120));
    ExpectSignedOutAndSetAside();
    EXPECT_TRUE(tips.empty());
}

TEST_F(SignOutFlowTest, ASignOutTheHostReportsFailedButClearedGoesOn) {
    script.signOut = HostScript::SignOut::FalseButClears;
    AccountLogoutFlow::RequestSignOut();
    ASSERT_TRUE(Until([this] { return Restarted(); }, 120));
    EXPECT_TRUE(log.Has(Line("sign_out_reported_failure_but_session_cleared")));
    ExpectSignedOutAndSetAside();
    EXPECT_TRUE(tips.empty());
}

TEST_F(SignOutFlowTest, AHostThatCannotRestartGetsARebuildFromTheBootEntry) {
    script.restarts = false;
    script.user = kOtherUser;  // who signs in at the next start
    AccountLogoutFlow::RequestSignOut();
    ASSERT_TRUE(Until([] { return AccountLogoutFlow::IsRebuilding(); }, 120));
    EXPECT_TRUE(log.Has(Line("sign_out_restart_unavailable")));
    ExpectSignedOutAndSetAside();

    ASSERT_TRUE(Until([this] { return handovers.size() == 2 && InGame(); }));
    EXPECT_TRUE(log.Has(Line("rebuild_from_boot_entry")));
    EXPECT_EQ(hosts.size(), 2u);
    EXPECT_EQ(log.Count(Line("host_ready", "user=" + SdkDiagnostics::Hash8(kOtherUser))), 1);
    EXPECT_EQ(handovers[1].coins, 0);
    EXPECT_EQ(handovers[1].marker, Account(kOtherUser));
    EXPECT_FALSE(handovers[1].windowOpen);
    EXPECT_FALSE(AccountLogoutFlow::IsRebuilding());
    EXPECT_FALSE(AccountLogoutFlow::IsRunning());
    auto aside = ReadSave(QuarantinedSave(Account()));
    ASSERT_TRUE(aside);
    EXPECT_EQ(CoinsIn(*aside), 77);
}

TEST_F(SignOutFlowTest, ASaveThatCannotBeMovedAfterTheHostSignedOutIsNeverGivenToTheNextAccount) {
    fs->Inject({FsCall::Rename, 1, 0, FaultMode::Fail, "save.save"});
    script.user = kOtherUser;
    AccountLogoutFlow::RequestSignOut();
    ASSERT_TRUE(Until([] { return AccountLogoutFlow::IsRebuilding(); }, 120));
    EXPECT_EQ(log.Count(Line("sign_out_cleanup_failed", "EIO: Input/output error")), 1);
    EXPECT_TRUE(log.Has(Line("host_account_state_isolation_failed", "EIO: Input/output error")));
    EXPECT_EQ(tips, std::vector<std::string>{kTip});
    EXPECT_FALSE(Restarted());
    EXPECT_EQ(ReadText(MarkerPath()), Account());

    // The disk mends before the next start, which finds the first account's save and sets it aside.
    fs->Reset();
    ASSERT_TRUE(Until([this] { return handovers.size() == 2 && InGame(); }));
    auto aside = ReadSave(QuarantinedSave(Account()));
    ASSERT_TRUE(aside);
    EXPECT_EQ(CoinsIn(*aside), 77);
    EXPECT_EQ(handovers[1].coins, 0);
    EXPECT_EQ(handovers[1].marker, Account(kOtherUser));
}

// Refused before anything is touched.
struct RefusalCase {
    const char* name;
    const char* reason;
    std::function<void(SignOutFixture&)> setUp;
};

const RefusalCase kRefusals[] = {
    {"PurchaseInFlight", "commerce_busy",
     [](SignOutFixture&) {
         StoreIapOffer offer;
         offer.ProductId = "gems_100";
         offer.PriceUsd = "0.99";
         offer.RewardItemId = 1;
         offer.RewardAmount = 100;
         ASSERT_EQ(SdkInitModule::Wired().purchases->TryPurchase(&offer), PurchaseRequestResult::Started);
     }},
    {"GiftCodeWaiting", "commerce_busy",
     [](SignOutFixture&) {
         ASSERT_EQ(SdkInitModule::Wired().redeem->Submit("SPRING-GIFT"), RedeemRequestResult::Accepted);
     }},
    {"HostNotReady", "host_not_ready",
     [](SignOutFixture& f) {
         f.Host().Send("BootstrapBlocked", {});
         f.run->Frames(2);
     }},
};

class SignOutRefusalTest : public SignOutFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignOutRefusalTest, KeepsThePlayerInWithTheTipAndTouchesNothing) {
    const RefusalCase& c = GetParam();
    c.setUp(*this);
    const std::string before = Disk();
    AccountLogoutFlow::RequestSignOut();
    EXPECT_FALSE(AccountLogoutFlow::IsRunning());
    EXPECT_TRUE(log.Has(Line("sign_out_refused", c.reason)));
    EXPECT_EQ(tips, std::vector<std::string>{kTip});
    run->Seconds(2);
    EXPECT_TRUE(script.journal.empty());
    EXPECT_TRUE(HostCalls("save ").empty());
    EXPECT_EQ(Disk(), before);
    EXPECT_TRUE(Host().isSignedIn());
}

INSTANTIATE_TEST_SUITE_P(EachRefusal, SignOutRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// Stopped on the way, before the host signed out: the player stays in and may try again.
struct StopCase {
    const char* name;
    const char* code;  // of the error line
    const char* detail;
    const char* disk;  // what the disk and the host hold afterwards
    std::function<void(SignOutFixture&)> breakIt;
    std::function<void(SignOutFixture&)> mendIt;
};

const StopCase kStops[] = {
    {"SaveNotCommitted", "sign_out_save_failed", "EIO", "no save, no archive, marker, host Ready",
     [](SignOutFixture& f) { f.fs->Inject({FsCall::Open, 1, 0, FaultMode::Fail, "save.save.tmp"}); },
     [](SignOutFixture& f) { f.fs->Reset(); }},
    {"CloudSaveNeverAnswered", "sign_out_cloud_save_failed", "still_signed_in=True",
     "save coins=77, no archive, marker, host Ready",
     [](SignOutFixture& f) { f.script.cloudSave = HostScript::CloudSave::Silent; },
     [](SignOutFixture& f) { f.script.cloudSave = HostScript::CloudSave::Answers; }},
    {"CloudSaveFailedForGood", "sign_out_cloud_save_failed", "still_signed_in=True",
     "save coins=77, no archive, marker, host Ready",
     [](SignOutFixture& f) { f.script.cloudSave = HostScript::CloudSave::Error; },
     [](SignOutFixture& f) { f.script.cloudSave = HostScript::CloudSave::Answers; }},
    {"ArchiveNotWritten", "sign_out_archive_failed", "EIO: Input/output error",
     "save coins=77, no archive, marker, host Ready",
     [](SignOutFixture& f) { f.fs->Inject({FsCall::Open, 1, 0, FaultMode::Fail, f.Account() + ".json.tmp"}); },
     [](SignOutFixture& f) { f.fs->Reset(); }},
    {"HostStillSignedIn", "sign_out_failed", "still_signed_in=True", "save coins=77, archive, marker, host Ready",
     [](SignOutFixture& f) { f.script.signOut = HostScript::SignOut::FalseStaysIn; },
     [](SignOutFixture& f) { f.script.signOut = HostScript::SignOut::Clears; }},
};

class SignOutStopTest : public SignOutFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SignOutStopTest, KeepsThePlayerInWithTheSaveInPlaceAndTheButtonUsable) {
    const StopCase& c = GetParam();
    c.breakIt(*this);
    AccountLogoutFlow::RequestSignOut();
    // A cloud save that does not come through is given its whole time limit of game time.
    run->Seconds(AccountLogoutFlow::CloudSaveTimeoutSeconds - 1);
    if (script.cloudSave != HostScript::CloudSave::Answers) {
        EXPECT_TRUE(AccountLogoutFlow::IsRunning());
        EXPECT_TRUE(tips.empty());
    }
    ASSERT_TRUE(Until([] { return !AccountLogoutFlow::IsRunning(); }, 180));
    EXPECT_EQ(log.Count(Line(c.code, c.detail)), 1) << c.code;
    EXPECT_EQ(tips, std::vector<std::string>{kTip});
    EXPECT_FALSE(Restarted());
    EXPECT_TRUE(Host().isSignedIn());
    EXPECT_TRUE(SdkHost::IsReady());
    EXPECT_TRUE(SdkSaveBridge::IsAttached());
    // The save stays where it is, still the player's.
    EXPECT_EQ(Disk(), c.disk);
    EXPECT_EQ(ReadText(MarkerPath()), Account());

    // The button works again.
    c.mendIt(*this);
    tips.clear();
    AccountLogoutFlow::RequestSignOut();
    EXPECT_TRUE(AccountLogoutFlow::IsRunning());
    ASSERT_TRUE(Until([this] { return Restarted(); }, 120));
    ExpectSignedOutAndSetAside();
    EXPECT_TRUE(tips.empty());
}

INSTANTIATE_TEST_SUITE_P(EachStop, SignOutStopTest, ::testing::ValuesIn(kStops),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace game::test_account
