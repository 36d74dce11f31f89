// Who owns the device's local save, over a real save folder: claiming it, setting another
// account's save aside with what that account is still owed, and refusing once the save is in use.
#include "game/account/sdk_local_save_owner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/node.h"
#include "engine/core/time.h"
#include "game/account/sdk_pending_carry_over.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_flow.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/save/simple_value_saves.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_readiness_service.h"
#include "game/sdk/sdk_registration.h"
#include "game/sdk/sdk_services.h"
#include "game/sdk/sdk_startup_window.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using test_support::FsCall;

// Checks how the signed-in account is matched with the save on the device, from the marker first,
// then from account ids inside the save, then from whether there is progress at all. The outcome
// is a claim, a quarantine followed by an empty save and a new marker, or a refusal. The two entry
// points answer differently after a quarantine: EnsureOwnership returns false with `quarantined`
// set, so that start-up runs again, while TryResolveBeforeCloudSync returns true because the
// emptied save now belongs to the account. Files may be moved only while the startup window is
// open, so SetUp opens it once the save is loaded.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes past the failing file system, so files put down by a test neither use up an injected
// fault nor add to the count of writes.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// kMe belongs to the fixture's default user and kOther to a second one. Both are computed before a
// fixture exists, from the user id alone.
const std::string kMe = SdkDiagnostics::AccountId("u-0001");
const std::string kOther = SdkDiagnostics::AccountId("u-0002");

class LocalSaveOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        fs = std::make_shared<test_support::FailingFileSystem>();
        app.LoadEmptyScene();
        SdkDiagnostics::UserIdResolver = [this] { return userId; };
        StartSave();
        SdkStartupWindow::Open();
    }
    // The save is stopped before the registrations it was built on are reset.
    void TearDown() override {
        StopSave();
        // One test installs a callback that refers to its own local counter, so the hook must not
        // outlive that test.
        SdkLocalSaveOwner::OnRebuildRequired = nullptr;
        SdkStartupWindow::ResetForTests();
        ResetCommerceForTests();
        ResetSaveForTests();
        ResetSdkForTests();
    }

    void StartSave() {
        auto folder = dir.Path();
        // The wrapper and the fixture share one file system object, so a fault injected after the
        // save has loaded still reaches it.
        auto shared = fs;
        SaveController::wrapperFactory = [folder, shared] {
            return std::make_unique<DefaultSaveWrapper>(folder, shared);
        };
        owner = engine::Node::Create("[Initializer]");
        runner = owner->AddComponent<Runner>();
        save = std::make_unique<SaveInitModule>();
        save->autoSaveDelay = 0;
        runner->StartRoutine(save->InitAsync(owner));
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
    }
    void StopSave() {
        if (save) save->Unload();
        save.reset();
        app.RunFrames(1);
    }

    // A save with progress on disk; `account` stamps its purchase record ("" for none).
    void MakeProgress(const std::string& account, int coins = 40) {
        SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(coins);
        // An empty account leaves progress with no trace of whose it is, which is the unclaimed
        // case.
        if (!account.empty()) {
            PurchaseSnapshotRecord record;
            record.ClientPurchaseId = "0123456789abcdef0123456789abcdef";
            record.ProductId = "gems_100";
            record.AccountId = account;
            SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)->Add(record);
            SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY)->Add("tx-paid");
        }
        std::string error;
        // Committed at once, because the tests read the save's text from disk and compare it with
        // what ends up in the quarantine.
        ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    }
    std::filesystem::path SavePath() const { return dir / "save.save"; }
    std::filesystem::path Marker() const { return dir / "player_owner.json"; }
    // Takes an account id or the word "unclaimed"; both are used as folder names.
    std::filesystem::path Quarantine(const std::string& ownerId) const {
        return dir.Path() / "account_quarantine" / ownerId;
    }
    // Reads the live save in memory, so a zero after a quarantine shows that memory was emptied
    // too and not only the file moved.
    static int Coins() { return SaveController::GetSaveObject<SimpleIntSave>("coins")->Value(); }

    struct Runner : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir{"save-owner"};
    std::shared_ptr<test_support::FailingFileSystem> fs;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    Runner* runner = nullptr;
    std::unique_ptr<SaveInitModule> save;
    std::string userId = "u-0001";
};

TEST_F(LocalSaveOwnerTest, TheMarkerNamesAnOwnerOnlyWhenItHoldsAnAccountId) {
    using State = SdkLocalSaveOwner::OwnerState;
    struct Case {
        const char* name;
        std::string text;
        State state;
    };
    // Only surrounding white space is forgiven. One digit short, upper-case letters, JSON around
    // the id or an empty file all make the marker invalid.
    const Case cases[] = {
        {"exact", kMe, State::Owner},
        {"spaces and a newline around it", "  " + kMe + "\r\n", State::Owner},
        {"63 digits", kMe.substr(1), State::Invalid},
        {"upper-case hex", [] {
             std::string upper = kMe;
             // The cast to unsigned char is needed because std::toupper is undefined for negative
             // values, which a plain char can hold.
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }(), State::Invalid},
        {"a JSON object", R"({"owner":")" + kMe + R"("})", State::Invalid},
        {"empty", "", State::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(Marker(), c.text);
        const auto read = SdkLocalSaveOwner::ReadOwner();
        EXPECT_EQ(read.state, c.state);
        if (c.state == State::Owner) {
            EXPECT_EQ(read.ownerId, kMe);
        }
        // A marker that names nobody cannot say whose the save is: it goes aside as nobody's
        // (never to whoever signs in), and the start runs again on an empty save.
        bool quarantined = false;
        EXPECT_EQ(SdkLocalSaveOwner::EnsureOwnership(quarantined), c.state == State::Owner);
        // No progress is made in this test, so an invalid marker is enough by itself to have the
        // save set aside.
        EXPECT_EQ(quarantined, c.state == State::Invalid);
        // The quarantine ends by writing the current account's marker, so the invalid text is gone
        // and the next check would pass.
        if (c.state == State::Invalid) EXPECT_EQ(SdkLocalSaveOwner::ReadOwner().ownerId, kMe);
    }
    EXPECT_TRUE(log.Has("[PellumSDK][host] local_save_owner_invalid treated_as=unclaimed"));
    EXPECT_TRUE(log.Has("[PellumSDK][host] local_save_owner_unreadable invalid"));

    fs->Inject({FsCall::Read, 1, 1});
    const auto unreadable = SdkLocalSaveOwner::ReadOwner();
    // A read error is kept apart from bad text. It does not show that the save is nobody's, so
    // below the cloud sync is refused with the error and nothing is set aside.
    EXPECT_EQ(unreadable.state, State::Unreadable);
    EXPECT_EQ(unreadable.error, "EIO: Input/output error");
    EXPECT_TRUE(log.Has("[PellumSDK][host] local_save_owner_unreadable EIO"));
    // The injected fault covers a single read and ReadOwner has used it, so it is set again for
    // the next call.
    fs->Reset();
    fs->Inject({FsCall::Read, 1, 1});
    std::string error;
    EXPECT_FALSE(SdkLocalSaveOwner::TryResolveBeforeCloudSync(nullptr, error));
    EXPECT_EQ(error, "EIO: Input/output error");

    std::filesystem::remove(Marker());
    EXPECT_EQ(SdkLocalSaveOwner::ReadOwner().state, State::Absent);
}

TEST_F(LocalSaveOwnerTest, WritingTheMarkerIsCheckedAndReadBack) {
    std::string error;
    EXPECT_FALSE(SdkLocalSaveOwner::TryWriteOwner("", error));
    EXPECT_EQ(error, "account id is empty");
    // A raw user id is turned down here as well, which keeps it out of the marker file.
    EXPECT_FALSE(SdkLocalSaveOwner::TryWriteOwner("u-0001", error));
    // The write itself succeeds but the read-back comes up short; the call must fail because it
    // cannot confirm what is on disk.
    fs->Inject({FsCall::Read, 1, 1, test_support::FaultMode::Partial});
    EXPECT_FALSE(SdkLocalSaveOwner::TryWriteOwner(kMe, error));
    EXPECT_EQ(error, "owner marker read-back mismatch");
    fs->Reset();
    fs->Inject({FsCall::Rename, 1, 1});
    EXPECT_FALSE(SdkLocalSaveOwner::TryWriteOwner(kOther, error));
    EXPECT_EQ(error, "EIO: Input/output error");
    // After a failed rename the temp file is removed and not left beside the marker.
    EXPECT_FALSE(std::filesystem::exists(dir / "player_owner.json.tmp"));
    fs->Reset();
    ASSERT_TRUE(SdkLocalSaveOwner::TryWriteOwner(kOther, error)) << error;
    EXPECT_EQ(ReadText(Marker()), kOther);
    EXPECT_TRUE(SdkLocalSaveOwner::ClearOwner());
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

TEST_F(LocalSaveOwnerTest, NobodySignedInChecksNothingAndTheCloudSyncIsRefused) {
    userId.clear();
    // Starts as true so that the check below proves the call sets it to false, and did not just
    // leave it alone.
    bool quarantined = true;
    // With nobody signed in there is no one to compare with, so start-up may go on; the cloud sync
    // needs an account and is refused.
    EXPECT_TRUE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
    EXPECT_FALSE(quarantined);
    std::string error;
    EXPECT_FALSE(SdkLocalSaveOwner::TryResolveBeforeCloudSync(nullptr, error));
    EXPECT_EQ(error, "no authenticated account");
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

TEST_F(LocalSaveOwnerTest, AFirstLaunchWithoutProgressIsClaimedWithoutTouchingTheSave) {
    // Zero coins and no stamp: there is a save file on disk, but nothing in it counts as progress
    // or names an owner.
    MakeProgress("", 0);
    const std::string before = ReadText(SavePath());
    std::string error;
    // The callback answers whether the save holds progress. It matters here because neither the
    // marker nor the records settle the question.
    ASSERT_TRUE(SdkLocalSaveOwner::TryResolveBeforeCloudSync([] { return false; }, error)) << error;
    EXPECT_EQ(ReadText(Marker()), kMe);
    EXPECT_EQ(ReadText(SavePath()), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "account_quarantine"));

    // Both call sites share the answer: the second finds the marker and writes nothing.
    const int writes = fs->Calls(FsCall::Write);
    bool quarantined = true;
    EXPECT_TRUE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
    EXPECT_FALSE(quarantined);
    // Comparing the number of writes would catch a marker rewritten with the same text, which
    // reading the file could not show.
    EXPECT_EQ(fs->Calls(FsCall::Write), writes);
}

TEST_F(LocalSaveOwnerTest, UnownedProgressIsSetAsideAsUnclaimedAndTheAccountStartsEmpty) {
    MakeProgress("");
    MakeProgress("", 41);  // a second verified write leaves a backup
    WriteText(dir / "save.json", R"({"containers":[]})");
    const std::string progress = ReadText(SavePath());
    std::string error;
    // When the callback throws, the call refuses and claims nothing, since progress that cannot be
    // judged may be someone's.
    EXPECT_FALSE(SdkLocalSaveOwner::TryResolveBeforeCloudSync(
        [] () -> bool { throw std::runtime_error("guard broke on u-0001"); }, error));
    // Only the exception's type is passed on. Its message holds a user id, which would otherwise
    // end up in the error text.
    EXPECT_EQ(error, "local progress cannot be judged: std::runtime_error");
    EXPECT_FALSE(std::filesystem::exists(Marker()));

    ASSERT_TRUE(SdkLocalSaveOwner::TryResolveBeforeCloudSync([] { return true; }, error)) << error;
    const auto kept = Quarantine("unclaimed");
    EXPECT_EQ(ReadText(kept / "save.save"), progress);
    // The backup goes along with the save; left behind, it could bring the old progress back into
    // the new account's save.
    EXPECT_TRUE(std::filesystem::exists(kept / "save.save.bak"));
    EXPECT_TRUE(std::filesystem::exists(kept / "save.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "save.json"));
    // The live file is written again as an empty save, so the next start loads an empty profile
    // and does not find the file missing.
    EXPECT_EQ(ReadText(SavePath()), R"({"containers":[]})");
    EXPECT_EQ(Coins(), 0);
    EXPECT_EQ(ReadText(Marker()), kMe);
    EXPECT_FALSE(std::filesystem::exists(dir / "sdk_pending"));  // nobody to carry anything for
}

TEST_F(LocalSaveOwnerTest, ASaveCarryingAnotherAccountsRecordsIsSetAsideUnderThatAccount) {
    // No marker is written, so the only sign of the owner is the account id stamped on the
    // purchase record.
    MakeProgress(kOther);
    const std::string progress = ReadText(SavePath());
    bool quarantined = false;
    // False although the quarantine worked: the caller has to run the start again on the emptied
    // save.
    EXPECT_FALSE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
    EXPECT_TRUE(quarantined);
    EXPECT_TRUE(log.Has("[PellumSDK][host] local_save_foreign_owner owner=" + SdkDiagnostics::Hash8(kOther)));
    EXPECT_EQ(ReadText(Quarantine(kOther) / "save.save"), progress);
    EXPECT_EQ(ReadText(Marker()), kMe);
    EXPECT_EQ(Coins(), 0);

    // The save of one's own records is claimed, and ids that are not quite account ids are no owner.
    for (const std::string& stamp : {kMe, kOther.substr(1), std::string("U") + kOther.substr(1)}) {
        // While a valid marker is there it decides the owner, so it has to go before the ids
        // inside the save are looked at.
        std::filesystem::remove(Marker());
        SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)->Snapshots.clear();
        MakeProgress(stamp);
        EXPECT_EQ(SdkLocalSaveOwner::FindEmbeddedOwner(ReadText(SavePath())), stamp == kMe ? kMe : "");
        EXPECT_TRUE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
        EXPECT_EQ(Coins(), 40);
    }
    // The ledger's account counts too, and a receipt's lower-case member name.
    EXPECT_EQ(SdkLocalSaveOwner::FindEmbeddedOwner(
                  R"({"containers":[{"key":"sdk_reward_ledger","json":"{\"AccountId\":\")" + kOther + R"(\"}"}]})"),
              kOther);
    // A container's "json" member is itself a string of JSON and is parsed a second time. The null
    // entry and the empty AccountId must be stepped over, not end the search.
    EXPECT_EQ(SdkLocalSaveOwner::FindEmbeddedOwner(
                  R"({"containers":[{"key":"sdk_redeem_receipts","json":"{\"Receipts\":[null,{\"AccountId\":\"\",)"
                  R"(\"accountId\":\")" + kOther + R"(\"}]}"}]})"),
              kOther);
}

TEST_F(LocalSaveOwnerTest, AForeignMarkersAccountGetsItsRecordsBackThroughItsCarryOver) {
    MakeProgress(kOther);
    std::string error;
    ASSERT_TRUE(SdkLocalSaveOwner::TryWriteOwner(kOther, error)) << error;
    // No progress callback is needed, since a marker naming another account settles the matter
    // first.
    ASSERT_TRUE(SdkLocalSaveOwner::TryResolveBeforeCloudSync(nullptr, error)) << error;
    EXPECT_EQ(ReadText(Marker()), kMe);
    EXPECT_TRUE(std::filesystem::exists(Quarantine(kOther) / "save.save"));
    // What the other account is owed is taken out of the save before it is emptied: one purchase
    // and one ledger key.
    const auto owed = SdkPendingCarryOver::Parse(ReadText(SdkPendingCarryOver::PathFor(kOther)));
    EXPECT_EQ(owed.accountId, kOther);
    ASSERT_EQ(owed.purchases.size(), 1u);
    EXPECT_EQ(owed.purchases[0].ClientPurchaseId, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(owed.ledger, std::vector<std::string>{"tx-paid"});

    // When that account signs in again, the device's save is the first account's; its records
    // come back from the carry-over into its new save.
    userId = "u-0002";
    bool quarantined = false;
    // The marker now names the first account, so for the second user this save is foreign in its
    // turn.
    EXPECT_FALSE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
    EXPECT_TRUE(quarantined);
    // The restore has to come after the quarantine. Done earlier, it would merge the records into
    // the save that is about to be set aside.
    ASSERT_TRUE(SdkPendingCarryOver::TryRestore(error)) << error;
    EXPECT_NE(SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)
                  ->Find("0123456789abcdef0123456789abcdef"),
              nullptr);
}

TEST_F(LocalSaveOwnerTest, AMoveThatFailsLeavesTheRestAndTheMarkerInPlace) {
    MakeProgress(kOther);
    // The second commit leaves a backup beside the save, so there are three files to move with
    // save.json.
    MakeProgress(kOther, 41);
    WriteText(dir / "save.json", R"({"containers":[]})");
    std::string error;
    ASSERT_TRUE(SdkLocalSaveOwner::TryWriteOwner(kOther, error)) << error;
    const std::string progress = ReadText(SavePath());
    // The fault strikes the save itself, after the backup has been moved, so the move stops
    // halfway.
    fs->Inject({FsCall::Rename, 1, 1, test_support::FaultMode::Fail, "save.save"});
    bool quarantined = true;
    EXPECT_FALSE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
    // A half-finished move does not count as set aside. The marker still names the other account,
    // so a later check comes to the same decision and goes on.
    EXPECT_FALSE(quarantined);
    EXPECT_TRUE(log.Has("[PellumSDK][host] local_save_isolation_failed EIO"));
    EXPECT_EQ(ReadText(Marker()), kOther);
    EXPECT_EQ(ReadText(SavePath()), progress);
    EXPECT_TRUE(std::filesystem::exists(dir / "save.json"));
    EXPECT_TRUE(std::filesystem::exists(Quarantine(kOther) / "save.save.bak"));  // moved before the failure
    // The live save is emptied only after the files have moved, so a failed move leaves its coins
    // alone.
    EXPECT_EQ(Coins(), 41);

    // The retry finishes the move.
    fs->Reset();
    EXPECT_FALSE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
    EXPECT_TRUE(quarantined);
    // The retry moves what was left and keeps the bytes of the save as they were before the first
    // attempt.
    EXPECT_EQ(ReadText(Quarantine(kOther) / "save.save"), progress);
    EXPECT_TRUE(std::filesystem::exists(Quarantine(kOther) / "save.json"));
}

TEST_F(LocalSaveOwnerTest, AResetThatFailsAfterTheMoveStillCountsAsSetAsideAndTheNextCheckClaimsTheEmptySave) {
    MakeProgress(kOther);
    const std::string progress = ReadText(SavePath());
    // Fails the first write of the save's temp file, which happens when the empty save is written
    // after the move.
    fs->Inject({FsCall::Write, 1, 1, test_support::FaultMode::Fail, "save.save.tmp"});
    std::string error;
    bool quarantined = false;
    EXPECT_FALSE(SdkLocalSaveOwner::EnsureOwnership(quarantined, error));
    // The other account's files have already gone, so this is true despite the error, and the
    // caller must not go on as if the old save were still live.
    EXPECT_TRUE(quarantined);
    EXPECT_TRUE(error.starts_with("empty profile projection failed: ")) << error;
    EXPECT_EQ(ReadText(Quarantine(kOther) / "save.save"), progress);
    // The marker is written last. Without it, the next check judges the save afresh and does not
    // trust a reset that failed.
    EXPECT_FALSE(std::filesystem::exists(Marker()));
    EXPECT_EQ(Coins(), 0);

    fs->Reset();
    // The live save is now empty and names nobody, so it is simply claimed, and the copy in the
    // quarantine is not touched again.
    EXPECT_TRUE(SdkLocalSaveOwner::EnsureOwnership(quarantined, error)) << error;
    EXPECT_EQ(ReadText(Marker()), kMe);
    EXPECT_EQ(ReadText(Quarantine(kOther) / "save.save"), progress);
}

TEST_F(LocalSaveOwnerTest, AFileAlreadyInTheQuarantineIsKeptAsideNeverDeleted) {
    MakeProgress(kOther);
    WriteText(Quarantine(kOther) / "save.save", "an earlier quarantine");
    const std::string progress = ReadText(SavePath());
    std::string error;
    ASSERT_TRUE(SdkLocalSaveOwner::TryQuarantineLocalSave(kOther, error)) << error;
    // Seconds are whole seconds of the engine's clock, cut and not rounded: 5999 ms gives 5. The
    // test relies on that clock not reaching another second between the move and this line.
    const std::string stamp = std::to_string(engine::Time::UtcNowUnixMillis() / 1000);
    EXPECT_EQ(ReadText(Quarantine(kOther) / ("save.save." + stamp + ".old")), "an earlier quarantine");
    EXPECT_EQ(ReadText(Quarantine(kOther) / "save.save"), progress);
    // Called directly, this step moves the files and empties the live save in memory; it does not
    // write an empty file to disk.
    EXPECT_FALSE(std::filesystem::exists(SavePath()));
    EXPECT_EQ(Coins(), 0);  // the live file is empty too

    // Twice in the same second: the first kept copy stays as it is.
    MakeProgress(kOther, 42);
    ASSERT_TRUE(SdkLocalSaveOwner::TryQuarantineLocalSave(kOther, error)) << error;
    EXPECT_EQ(ReadText(Quarantine(kOther) / ("save.save." + stamp + ".old")), "an earlier quarantine");
    // The name with this second's stamp is taken, so the copy gets "-1" before ".old". It holds
    // the save from the first move, which was in the way of the second.
    EXPECT_EQ(ReadText(Quarantine(kOther) / ("save.save." + stamp + "-1.old")), progress);

    // The id becomes a folder name, so it is checked before a path is built from it; "../escape"
    // would otherwise lead out of the quarantine folder.
    for (const std::string& id : {std::string(), std::string("../escape"), kOther.substr(1)}) {
        EXPECT_FALSE(SdkLocalSaveOwner::TryQuarantineLocalSave(id, error));
        EXPECT_EQ(error, id.empty() ? "owner id is empty" : "owner id is not an account id");
    }
}

TEST_F(LocalSaveOwnerTest, OutsideTheStartUpWindowAMismatchOnlyRefusesClosesTheGateAndAsksForARebuild) {
    auto purchases = std::make_shared<PurchaseFlow>(true);
    SdkServices::Register(std::make_shared<SdkReadinessService>(), std::make_shared<SdkStoreCatalog>("app"),
                          purchases, std::make_shared<RedeemFlow>(), nullptr);
    purchases->Gate().Submit("PurchaseVerified", {{"transactionKey", "tx-1"}});
    // The gate is still closed, so the event is held. This gives the refusal below something to
    // drop.
    ASSERT_EQ(purchases->Gate().HeldCount(), 1u);
    int rebuilds = 0;
    SdkLocalSaveOwner::OnRebuildRequired = [&] { ++rebuilds; };
    // From here on the save counts as in use, and the same mismatch that led to a quarantine in
    // the other tests may only be refused.
    SdkStartupWindow::Close();

    MakeProgress(kOther);
    const std::string progress = ReadText(SavePath());
    bool quarantined = true;
    EXPECT_FALSE(SdkLocalSaveOwner::EnsureOwnership(quarantined));
    EXPECT_FALSE(quarantined);
    std::string error;
    EXPECT_FALSE(SdkLocalSaveOwner::TryResolveBeforeCloudSync(nullptr, error));
    EXPECT_EQ(error, "local save belongs to another account");
    // One request from each of the two refused calls; they are not merged into one.
    EXPECT_EQ(rebuilds, 2);
    // The held event goes with the refusal, so a reward meant for one account is not paid into
    // another's save.
    EXPECT_EQ(purchases->Gate().HeldCount(), 0u);
    EXPECT_EQ(ReadText(SavePath()), progress);
    EXPECT_FALSE(std::filesystem::exists(Marker()));
    EXPECT_FALSE(std::filesystem::exists(dir / "account_quarantine"));
    // File, folder and memory are as before, since the running game still uses this save.
    EXPECT_EQ(Coins(), 40);

    // Unowned progress waits too; a save with nothing in it is this account's, claimed at the
    // next start-up.
    SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY)->Snapshots.clear();
    MakeProgress("");
    // Without an owner in the records it is the callback's answer that decides: true is refused
    // and asks for a third rebuild, false lets the sync go on.
    EXPECT_FALSE(SdkLocalSaveOwner::TryResolveBeforeCloudSync([] { return true; }, error));
    EXPECT_EQ(rebuilds, 3);
    EXPECT_TRUE(SdkLocalSaveOwner::TryResolveBeforeCloudSync([] { return false; }, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(Marker()));
}

}  // namespace
}  // namespace game
