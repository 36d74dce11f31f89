// The carry-over file over a real save folder: what an account takes along when its progress
// leaves the device's live save, and how it comes back into its save exactly once.
#include "game/account/sdk_pending_carry_over.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/node.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_registration.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using test_support::FaultMode;
using test_support::FsCall;

// Exercises both directions of the carry-over: TryArchive merges the live purchases, receipts and
// ledger into the account's file, and TryRestore merges that file into the live save, commits it
// and only then deletes the file. The same failing file system serves the save and the carry-over,
// so an injected fault can hit the temp write, the read-back, the replace, the commit or the
// delete. Stopping and starting the save on the same folder plays the part of a restart.
// Throughout, a failure must leave the previous file or the live records as they were.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folder first, since the carry-over folder may not exist yet. It writes with
// std::ofstream and not through `fs`, so injected faults do not touch the test's own preparation.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Only the id and the account vary. The fields left unset, such as CreatedAtUnix, keep their
// defaults and appear as 0 in the archived text.
PurchaseSnapshotRecord Purchase(const std::string& id, const std::string& account) {
    PurchaseSnapshotRecord record;
    record.ClientPurchaseId = id;
    record.ProductId = "gems_100";
    record.AccountId = account;
    record.PriceUsd = "0.99";
    // One reward: item 1, amount 100, which the archive test expects as {"ItemId":1,"Amount":100}.
    record.Rewards = {{1, 100}};
    return record;
}

// State is left at its default, so a receipt set to StateDelivered later differs from this one
// under the same key.
RedeemReceiptRecord Receipt(const std::string& key, const std::string& account) {
    RedeemReceiptRecord record;
    record.TransactionKey = key;
    record.RewardJson = R"({"1":50})";
    record.AccountId = account;
    return record;
}

class CarryOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        RegisterSaveKeys();
        RegisterCommerce();
        // Has to exist before StartSave, whose factory takes a share of this pointer.
        fs = std::make_shared<test_support::FailingFileSystem>();
        app.LoadEmptyScene();
        // Reads the member at each call, so a test signs out or changes account just by assigning
        // userId.
        SdkDiagnostics::UserIdResolver = [this] { return userId; };
        StartSave();
    }
    void TearDown() override {
        StopSave();
        ResetCommerceForTests();
        ResetSaveForTests();
        ResetSdkForTests();
    }

    // Can be called again after StopSave: the folder is the same, so the new save loads what was
    // last committed there.
    void StartSave() {
        auto folder = dir.Path();
        // The factory shares ownership of the same object the fixture holds, so a fault injected
        // later reaches the wrapper that already exists.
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
    // Does nothing to a save that was not made, so TearDown can call it after a failed start too.
    void StopSave() {
        if (save) save->Unload();
        save.reset();
        app.RunFrames(1);
    }

    std::string Account() const { return SdkDiagnostics::AccountId(userId); }
    std::filesystem::path File() const { return SdkPendingCarryOver::PathFor(Account()); }
    // This getter and the two below look the object up in the current save at each call. A pointer
    // kept across StopSave and StartSave would still refer to the old save's object.
    static std::shared_ptr<PurchaseSnapshotStore> Purchases() {
        return SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY);
    }
    static std::shared_ptr<RedeemReceiptStore> Receipts() {
        return SaveController::GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY);
    }
    static std::shared_ptr<RewardLedger> Ledger() {
        return SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY);
    }
    // Writes a carry-over file by hand, as an earlier run would have left it.
    void WriteFile(const std::string& account, const std::string& purchases, const std::string& receipts,
                   const std::string& ledger) {
        // The path belongs to the signed-in account whatever `account` says, so passing another id
        // makes a file whose name and content disagree. The three lists are pasted in as they are
        // and have to be JSON arrays already, unless a test wants a broken file.
        WriteText(SdkPendingCarryOver::PathFor(Account()), R"({"accountId":")" + account +
                                                               R"(","archivedAtUnix":1,"purchases":)" + purchases +
                                                               R"(,"receipts":)" + receipts + R"(,"ledger":)" + ledger +
                                                               "}");
    }

    struct Runner : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir{"carry-over"};
    std::shared_ptr<test_support::FailingFileSystem> fs;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    Runner* runner = nullptr;
    std::unique_ptr<SaveInitModule> save;
    std::string userId = "u-0001";
};

TEST_F(CarryOverTest, AnArchiveWithNothingPendingWritesThreeEmptyListsInTheFileOrder) {
    std::string error;
    ASSERT_TRUE(SdkPendingCarryOver::TryArchive(error)) << error;
    const std::string text = ReadText(File());
    const std::string head = R"({"accountId":")" + Account() + R"(","archivedAtUnix":)";
    // Head and tail are compared apart because the time between them changes from run to run.
    ASSERT_TRUE(text.starts_with(head)) << text;
    EXPECT_TRUE(text.ends_with(R"(,"purchases":[],"receipts":[],"ledger":[]})")) << text;
    EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
    EXPECT_TRUE(log.Has("[PellumSDK][host] pending_archived purchases=0 receipts=0 ledger=0")) << text;

    userId.clear();
    // Without an account there is no file to write to, so the call refuses and says so instead of
    // reporting an empty archive.
    EXPECT_FALSE(SdkPendingCarryOver::TryArchive(error));
    EXPECT_EQ(error, "no signed-in account");
}

TEST_F(CarryOverTest, ArchivingTakesTheSavesRecordsAndAnUnrestoredFileKeepsWhatItHeld) {
    Purchases()->Add(Purchase("a1", Account()));
    Receipts()->AddOrReplace(Receipt("rd-1", Account()));
    Ledger()->Add("tx-1");
    std::string error;
    ASSERT_TRUE(SdkPendingCarryOver::TryArchive(error)) << error;
    // Kept to be compared with the .bak file after the second archive.
    const std::string first = ReadText(File());
    // Pins the member names, their order and the zero defaults, since files already on a device
    // are written in this form.
    EXPECT_NE(first.find(R"({"ClientPurchaseId":"a1","ProductId":"gems_100","AccountId":")" + Account() +
                         R"(","SessionGeneration":0,"PriceUsd":"0.99","ConfigRevision":0,"CreatedAtUnix":0,)"
                         R"("Rewards":[{"ItemId":1,"Amount":100}]})"),
              std::string::npos)
        << first;

    // The next session's save has other records and repeats one of each.
    Purchases()->Snapshots.clear();
    Purchases()->Add(Purchase("a1", Account()));
    Purchases()->Add(Purchase("a2", Account()));
    Receipts()->Receipts.clear();
    auto delivered = Receipt("rd-1", Account());
    delivered.State = RedeemReceiptRecord::StateDelivered;
    Receipts()->AddOrReplace(delivered);
    Receipts()->AddOrReplace(Receipt("rd-2", Account()));
    // The file already holds tx-1, so tx-1 keeps its place and only tx-2 is appended. The expected
    // result is therefore tx-1, tx-2 and not the save's order.
    Ledger()->ProcessedKeys = {"tx-2", "tx-1"};
    ASSERT_TRUE(SdkPendingCarryOver::TryArchive(error)) << error;

    const auto contents = SdkPendingCarryOver::Parse(ReadText(File()));
    // The file held a1 and the save holds a1 and a2; merging by ClientPurchaseId gives two
    // records, not three.
    ASSERT_EQ(contents.purchases.size(), 2u);
    EXPECT_EQ(contents.purchases[0].ClientPurchaseId, "a1");
    EXPECT_EQ(contents.purchases[1].ClientPurchaseId, "a2");
    // rd-1 is in both the file and the save. The save's version takes the place of the file's at
    // index 0, and rd-2 follows.
    ASSERT_EQ(contents.receipts.size(), 2u);
    EXPECT_EQ(contents.receipts[0].State, RedeemReceiptRecord::StateDelivered);  // the newer state
    EXPECT_EQ(contents.ledger, (std::vector<std::string>{"tx-1", "tx-2"}));
    // The earlier version is kept byte for byte beside the new one.
    EXPECT_EQ(ReadText(File().string() + ".bak"), first);
    EXPECT_TRUE(log.Has("[PellumSDK][host] pending_archived purchases=2 receipts=2 ledger=2"));
}

TEST_F(CarryOverTest, AFailedWriteLeavesThePreviousFileWhole) {
    std::string error;
    // This overload takes the lists as arguments, so the live save's records play no part here.
    ASSERT_TRUE(SdkPendingCarryOver::TryArchive(Account(), {Purchase("a1", Account())}, {}, {}, error)) << error;
    const std::string before = ReadText(File());
    struct Case {
        const char* name;
        test_support::Fault fault;
        const char* error;
    };
    // A fault names the call, which matching call it starts at, how many it covers, the way it
    // fails and, optionally, an ending of the path. The FailAfter case is the subtle one: the new
    // content is already in place when the error comes back, so the old bytes have to be put back.
    const Case cases[] = {
        {"disk full on the temp file", {FsCall::Write, 1, 1, FaultMode::Partial}, "EIO: Input/output error"},
        {"short read of the temp file", {FsCall::Read, 1, 1, FaultMode::Partial, ".tmp"},
         "carry-over read-back mismatch"},
        {"replace loses the file", {FsCall::Replace, 1, 1, FaultMode::Partial}, "EIO: Input/output error"},
        {"replace done but reported failed", {FsCall::Replace, 1, 1, FaultMode::FailAfter}, "EIO: Input/output error"},
                // Read first for the union and for the rollback, then as the result.
        {"short read of the result", {FsCall::Read, 3, 1, FaultMode::Partial, ".json"},
         "carry-over final read-back mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the last case's fault and starts the counting afresh; otherwise "the third read"
        // would be counted from an earlier case.
        fs->Reset();
        fs->Inject(c.fault);
        EXPECT_FALSE(SdkPendingCarryOver::TryArchive(Account(), {Purchase("a2", Account())}, {}, {}, error));
        // Without this, a case whose fault was not reached could pass for the wrong reason.
        EXPECT_TRUE(fs->Fired());
        EXPECT_EQ(error, c.error);
        // The file must still hold a1 alone: a2 may not leak in, and an empty or cut-off file may
        // not remain.
        EXPECT_EQ(ReadText(File()), before);
        EXPECT_FALSE(std::filesystem::exists(File().string() + ".tmp"));
    }
}

TEST_F(CarryOverTest, RestoringMergesOnceAndRemovesTheFile) {
    Purchases()->Add(Purchase("a1", Account()));
    Receipts()->AddOrReplace(Receipt("rd-1", Account()));
    Ledger()->Add("tx-1");
    const std::string a1 = SaveJson::ToJson(Purchase("a1", Account()));
    const std::string a2 = SaveJson::ToJson(Purchase("a2", Account()));
    const std::string noId = SaveJson::ToJson(Purchase("", Account()));
    const std::string rd2 = SaveJson::ToJson(Receipt("rd-2", Account()));
    // Four entries: a1 is already in the save, a2 is new, one has an empty id and one has a number
    // where the id should be a string.
    const std::string file = "[" + a1 + "," + a2 + "," + noId + R"(,{"ClientPurchaseId":7}])";
    WriteFile(Account(), file, "[" + rd2 + "]", R"(["tx-1","tx-2",""])");
    std::string error;
    ASSERT_TRUE(SdkPendingCarryOver::TryRestore(error)) << error;
    // Only what was really added is counted. Of four purchases just a2 goes in, and of the three
    // ledger keys tx-1 is a repeat and the empty one is skipped, which leaves tx-2.
    EXPECT_TRUE(log.Has("[PellumSDK][host] pending_restored purchases=1 receipts=1 ledger=1"));
    EXPECT_FALSE(std::filesystem::exists(File()));
    EXPECT_EQ(Purchases()->Snapshots.size(), 2u);
    EXPECT_NE(Purchases()->Find("a2"), nullptr);
    EXPECT_EQ(Receipts()->Receipts.size(), 2u);
    EXPECT_EQ(Ledger()->ProcessedKeys, (std::vector<std::string>{"tx-1", "tx-2"}));
    // It is committed: a start from the disk finds it.
    StopSave();
    StartSave();
    EXPECT_NE(Purchases()->Find("a2"), nullptr);

    // Nothing is left to restore, and the same file found again adds nothing.
    EXPECT_FALSE(SdkPendingCarryOver::TryRestore(error));
    // False with an empty error means there was nothing to restore; a real failure fills in the
    // text.
    EXPECT_EQ(error, "");
    WriteFile(Account(), file, "[" + rd2 + "]", R"(["tx-1","tx-2",""])");
    // A file that adds nothing is still a successful restore, so it returns true.
    ASSERT_TRUE(SdkPendingCarryOver::TryRestore(error)) << error;
    EXPECT_TRUE(log.Has("[PellumSDK][host] pending_restored purchases=0 receipts=0 ledger=0"));
    EXPECT_EQ(Purchases()->Snapshots.size(), 2u);
    EXPECT_EQ(Receipts()->Receipts.size(), 2u);
    EXPECT_EQ(Ledger()->ProcessedKeys.size(), 2u);
}

TEST_F(CarryOverTest, AFileThatCannotBeRestoredStaysAndSaysWhy) {
    const std::string a1 = "[" + SaveJson::ToJson(Purchase("a1", Account())) + "]";
    struct Case {
        const char* name;
        std::string text;  // empty: a file of another account
        const char* errorPrefix;
    };
    // An empty prefix marks the case that must give no error at all. Another account's file is
    // passed over, not reported as damaged.
    const Case cases[] = {
        {"another account's file", "", ""},
        {"not JSON", "{\"accountId\":", "carry-over is not valid JSON: "},
        {"not an object", "[]", "carry-over is not valid JSON: "},
    };
    std::string error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text.empty()) WriteFile(SdkDiagnostics::AccountId("u-0002"), a1, "[]", "[]");
        else WriteText(File(), c.text);
        const std::string before = ReadText(File());
        EXPECT_FALSE(SdkPendingCarryOver::TryRestore(error));
        EXPECT_TRUE(error.starts_with(c.errorPrefix)) << error;
        // Any string starts with an empty prefix, so the check above proves nothing in this case
        // and the error is compared exactly.
        if (!*c.errorPrefix) {
            EXPECT_EQ(error, "");
        }
        // A refused file stays byte for byte the same, so nothing in it is lost.
        EXPECT_EQ(ReadText(File()), before);
        EXPECT_EQ(Purchases()->Find("a1"), nullptr);
    }

    WriteFile(Account(), a1, "[]", "[]");
    // A failed read is reported as unreadable and not as bad JSON, because it says nothing about
    // the content.
    fs->Inject({FsCall::Read, 1, 1});
    EXPECT_FALSE(SdkPendingCarryOver::TryRestore(error));
    EXPECT_EQ(error, "carry-over unreadable: EIO: Input/output error");

    // A commit that fails puts the live save back and keeps the file for the next start.
    fs->Reset();
    fs->Inject({FsCall::Write, 1, 1});
    EXPECT_FALSE(SdkPendingCarryOver::TryRestore(error));
    EXPECT_TRUE(error.starts_with("carry-over commit failed: ")) << error;
    // a1 had already been merged in memory when the commit failed. It has to be taken out again,
    // or the live save would hold a record the disk lacks while the file still offers it.
    EXPECT_EQ(Purchases()->Find("a1"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(File()));
    // A file that cannot be removed after the commit stays; found again, it adds nothing.
    fs->Reset();
    fs->Inject({FsCall::Delete, 1, 1, FaultMode::Fail, ".json"});
    // The restore reports failure here although a1 is in the save and committed, because the file
    // is still there.
    EXPECT_FALSE(SdkPendingCarryOver::TryRestore(error));
    EXPECT_EQ(error, "carry-over could not be removed: EIO: Input/output error");
    EXPECT_NE(Purchases()->Find("a1"), nullptr);
    fs->Reset();
    ASSERT_TRUE(SdkPendingCarryOver::TryRestore(error)) << error;
    // The retry finds a1 by its id, leaves the count at one and this time removes the file.
    EXPECT_EQ(Purchases()->Snapshots.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(CarryOverTest, ACommitWhoseRollbackFailsHaltsTheCarryOver) {
    WriteFile(Account(), "[" + SaveJson::ToJson(Purchase("a1", Account())) + "]", "[]", "[]");
    std::string error;
    // Gives the save a final file first, so the failing commit below has something to replace and
    // to bring back.
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    // The replace loses the final file, and so does the copy that would bring the backup back.
    fs->Inject({FsCall::Replace, 1, 1, FaultMode::Partial});
    // Copy and rename are both made to fail, so neither can be used to bring the backup into
    // place.
    fs->Inject({FsCall::Copy, 1, 0});
    fs->Inject({FsCall::Rename, 1, 0});
    EXPECT_FALSE(SdkPendingCarryOver::TryRestore(error));
    EXPECT_TRUE(error.starts_with("disk state unknown, carry-over halted: ")) << error;
    EXPECT_TRUE(log.Has("[PellumSDK][host] pending_restore_rollback_failed on_disk_state=unknown"));
    // The live records are put back even though the disk's state is unknown, and the carry-over
    // file stays as the one copy known to hold a1.
    EXPECT_EQ(Purchases()->Find("a1"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(File()));
}

}  // namespace
}  // namespace game
