// Exactly-once reward delivery over a real save folder: the same key never pays twice, also
// after a restart; a verified write failing at any file call leaves memory and disk as they
// were and a retry pays once; one account's ledger never answers for another's.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/file_system.h"
#include "engine/core/node.h"
#include "engine/core/worker_pool.h"
#include "game/commerce/commerce_registration.h"
#include "game/commerce/reward_delivery.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/reward_table.h"
#include "game/economy/currency_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/sdk/sdk_diagnostics.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::CurrencyController;
using game::CurrencyType;
using game::DeliveryOutcome;
using game::RewardDelivery;
using game::RewardLedger;
using game::RewardLine;
using game::SaveController;
using test_support::FaultMode;

namespace {

const std::vector<RewardLine> kFifty = {{1, 50}};

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    std::string text;
    if (!engine::FileSystem::Real()->ReadAll(path, text).Ok()) return std::nullopt;
    return text;
}

// What a start from this folder would find: the gems and whether the ledger holds a key. Read
// from a copy, so that whatever recovery the loading does leaves the folder under test alone.
struct DiskState {
    int32_t gems = -1;
    bool hasKey = false;
};

DiskState LoadFromDisk(const std::filesystem::path& folder, const std::string& key) {
    test_support::TempDir copy("ledger-disk");
    std::filesystem::copy(folder, copy.Path(), std::filesystem::copy_options::recursive);
    game::DefaultSaveWrapper wrapper(copy.Path());
    wrapper.Init();
    auto file = wrapper.Load("save");
    file->Init();
    DiskState state;
    state.gems = file->GetSaveObject<game::Currency::Save>("currency:1")->amount;
    state.hasKey = file->GetSaveObject<RewardLedger>(RewardLedger::KEY)->Contains(key);
    return state;
}

class RewardDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::RegisterSaveKeys();
        game::RegisterCommerce();
        fs = std::make_shared<test_support::FailingFileSystem>();
        game::SdkDiagnostics::UserIdResolver = [this] { return user; };
        app.LoadEmptyScene();
        Start(dir.Path());
    }
    void TearDown() override {
        Stop();
        game::ResetCommerceForTests();
        game::ResetSaveForTests();
        game::SdkDiagnostics::ResetForTests();
    }

    // The save and the currencies, as the start of the game makes them.
    void Start(const std::filesystem::path& folder) {
        auto shared = fs;
        SaveController::wrapperFactory = [folder, shared] {
            return std::make_unique<game::DefaultSaveWrapper>(folder, shared);
        };
        owner = engine::Node::Create("[Initializer]");
        auto* runner = owner->AddComponent<Runner>();
        save = std::make_unique<game::SaveInitModule>();
        save->namedFiles = {"settings"};
        runner->StartRoutine(save->InitAsync(owner));
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
        ASSERT_TRUE(SaveController::GetFile("settings"));  // a second file, loaded as a feature would
        game::Currency gems;
        gems.currencyType = CurrencyType::Gems;
        database.currencies = {gems};
        currencies = std::make_unique<CurrencyController>(database);
    }
    void Stop() {
        currencies.reset();
        if (save) save->Unload();
        save.reset();
        app.RunFrames(1);
    }

    int32_t Gems() const { return CurrencyController::Get(CurrencyType::Gems); }
    std::shared_ptr<RewardLedger> Ledger() { return SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY); }
    game::SaveFile& MainFile() { return *SaveController::instance->manager->defaultFile; }
    game::SaveFile& SettingsFile() { return *SaveController::GetFile("settings"); }
    std::filesystem::path SavePath() const { return dir / "save.save"; }
    void Commit() {
        std::string error;
        ASSERT_EQ(SaveController::TryCommitVerified(error), game::AtomicSaveOutcome::Committed) << error;
    }
    DeliveryOutcome Deliver(const std::string& key, const std::vector<RewardLine>& lines = kFifty) {
        return RewardDelivery::Deliver(key, lines, error);
    }

    struct Runner : engine::Component {};
    // Outlives the save controller, whose manager a test may move onto it.
    std::unique_ptr<engine::WorkerPool> pool;
    test_support::LogCapture log;
    test_support::TempDir dir{"ledger"};
    std::shared_ptr<test_support::FailingFileSystem> fs;
    test_support::HeadlessApp app;
    std::string user = "u-0001";
    engine::Node* owner = nullptr;
    std::unique_ptr<game::SaveInitModule> save;
    game::CurrencyDatabase database;
    std::unique_ptr<CurrencyController> currencies;
    std::string error;
};

}  // namespace

TEST_F(RewardDeliveryTest, AKeyPaysOnceAlsoAfterAStartFromWhatTheDiskHeldAtTheMomentOfDelivery) {
    ASSERT_EQ(Deliver("tx-1", {{1, 50}, {1, 10}}), DeliveryOutcome::Delivered) << error;
    EXPECT_EQ(Gems(), 60);
    EXPECT_FALSE(MainFile().IsDirty());
    EXPECT_FALSE(SettingsFile().IsDirty());  // crediting marked it; the delivery did not change it
    EXPECT_EQ(Deliver("tx-1"), DeliveryOutcome::AlreadyDelivered);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(Gems(), 60);

    // A kill right after the delivery: the next start reads what the verified write left.
    test_support::TempDir killed("ledger-killed");
    std::filesystem::copy(dir.Path(), killed.Path(), std::filesystem::copy_options::recursive);
    const auto text = ReadFile(killed / "save.save");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"({\"ProcessedKeys\":[\"tx-1\"],\"AccountId\":\")" +
                         game::SdkDiagnostics::AccountId("u-0001") + R"(\"})"),
              std::string::npos)
        << *text;
    EXPECT_EQ(text->find("u-0001"), std::string::npos);  // the account id, never the user id

    Stop();
    Start(killed.Path());
    EXPECT_EQ(Gems(), 60);
    // The ledger answers before the lines are judged: a delivered key is done whatever it carries.
    EXPECT_EQ(Deliver("tx-1", {{2, 999}}), DeliveryOutcome::AlreadyDelivered);
    EXPECT_EQ(Gems(), 60);
    EXPECT_EQ(Deliver("tx-2"), DeliveryOutcome::Delivered) << error;
    EXPECT_EQ(Gems(), 110);
    EXPECT_EQ(Ledger()->ProcessedKeys, (std::vector<std::string>{"tx-1", "tx-2"}));
    EXPECT_EQ(log.Count("[PellumSDK][host] reward_delivered transaction=" + game::SdkDiagnostics::Hash8("tx-2") +
                        " lines=1"),
              1);
}

// A refusal is decided before the save is touched: no gem, no key, not a single file call.
TEST_F(RewardDeliveryTest, ARewardThatCannotBePaidIsRefusedBeforeAnythingChanges) {
    struct Case {
        const char* name;
        std::string key;
        std::vector<RewardLine> lines;
        int32_t gemsBefore;
        DeliveryOutcome outcome;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no key", "", kFifty, 0, DeliveryOutcome::Rejected, "missing transaction key"},
        {"a key no host issues", std::string(300, 'k'), kFifty, 0, DeliveryOutcome::Rejected,
         "invalid transaction key"},
        {"no lines", "tx-r", {}, 0, DeliveryOutcome::Rejected, "no valid reward"},
        {"too many lines", "tx-r", std::vector<RewardLine>(RewardDelivery::MaxLines + 1, {1, 1}), 0,
         DeliveryOutcome::Rejected, "too many reward lines"},
        {"an unknown item after gems", "tx-r", {{1, 50}, {2, 10}}, 0, DeliveryOutcome::Rejected, "unknown item id 2"},
        {"a zero amount", "tx-r", {{1, 50}, {1, 0}}, 0, DeliveryOutcome::Rejected, "non-positive amount"},
        {"a negative amount", "tx-r", {{1, -5}}, 0, DeliveryOutcome::Rejected, "non-positive amount"},
        {"one line past the maximum", "tx-r", {{1, 101}}, INT_MAX - 100, DeliveryOutcome::Rejected,
         "gem total overflows"},
        {"lines that together pass it", "tx-r", {{1, INT_MAX}, {1, INT_MAX}}, 0, DeliveryOutcome::Rejected,
         "gem total overflows"},
    };
    Commit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrencyController::Set(CurrencyType::Gems, c.gemsBefore);
        Commit();
        const auto disk = ReadFile(SavePath());
        fs->Reset();
        EXPECT_EQ(Deliver(c.key, c.lines), c.outcome);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Gems(), c.gemsBefore);
        EXPECT_TRUE(Ledger()->ProcessedKeys.empty());
        EXPECT_FALSE(MainFile().IsDirty());
        EXPECT_EQ(fs->TotalCalls(), 0);
        EXPECT_EQ(ReadFile(SavePath()), disk);
    }
    // Exactly up to the maximum is fine.
    CurrencyController::Set(CurrencyType::Gems, INT_MAX - 100);
    EXPECT_EQ(Deliver("tx-edge", {{1, 100}}), DeliveryOutcome::Delivered) << error;
    EXPECT_EQ(Gems(), INT_MAX);
}

// Not ready is not "never": the host keeps the transaction and hands it over again.
TEST_F(RewardDeliveryTest, WithoutTheEconomyOrTheSaveTheDeliveryWaitsInsteadOfBeingRefused) {
    currencies.reset();
    EXPECT_EQ(Deliver("tx-1"), DeliveryOutcome::PersistFailed);
    EXPECT_EQ(error, "currency controller is not ready");
    bool transient = false;
    EXPECT_FALSE(game::RewardTable::TryApply(1, 50, error, transient));
    EXPECT_TRUE(transient);
    EXPECT_FALSE(game::RewardTable::TryApply(2, 50, error, transient));
    EXPECT_FALSE(transient);
    EXPECT_EQ(error, "unknown item id");

    database.currencies.clear();  // a currency list without gems
    currencies = std::make_unique<CurrencyController>(database);
    EXPECT_EQ(Deliver("tx-1"), DeliveryOutcome::PersistFailed);
    EXPECT_EQ(error, "gems are not configured");
    EXPECT_TRUE(Ledger()->ProcessedKeys.empty());

    Stop();
    EXPECT_EQ(Deliver("tx-1"), DeliveryOutcome::PersistFailed);
    EXPECT_EQ(error, "save system is not ready");
}

// A listener that spends gems the moment they arrive would leave the ledger recording a credit
// the balance does not show; the delivery is put back and may be tried again.
TEST_F(RewardDeliveryTest, ABalanceThatDoesNotRiseByTheAmountIsPutBack) {
    CurrencyController::Set(CurrencyType::Gems, 7);
    Commit();
    bool spend = true;
    auto token = CurrencyController::SubscribeGlobalCallback([&](game::Currency*, int32_t difference) {
        if (spend && difference > 0) {
            spend = false;
            CurrencyController::Substract(CurrencyType::Gems, 1);
        }
    });
    EXPECT_EQ(Deliver("tx-1"), DeliveryOutcome::PersistFailed);
    EXPECT_EQ(error, "gem balance did not rise by the amount");
    EXPECT_EQ(Gems(), 7);
    EXPECT_FALSE(Ledger()->Contains("tx-1"));
    EXPECT_FALSE(MainFile().IsDirty());
    EXPECT_EQ(Deliver("tx-1"), DeliveryOutcome::Delivered) << error;
    EXPECT_EQ(Gems(), 57);
    CurrencyController::UnsubscribeGlobalCallback(token);
}

// Every counted file call of the verified write, failed in every way the fake disk knows, with
// and without a previous file and with and without changes waiting to be written.
TEST_F(RewardDeliveryTest, ACommitFailingAtAnyFileCallLeavesMemoryAndDiskAsTheyWereAndARetryPaysOnce) {
    struct Mode {
        FaultMode mode;
        const char* name;
    };
    const Mode modes[] = {
        {FaultMode::Fail, "fail"}, {FaultMode::FailAfter, "fail after"}, {FaultMode::Partial, "partial"}};
    int serial = 0;
    int sawFailed = 0;
    int sawRollbackFailed = 0;
    for (bool hadFile : {true, false}) {
        for (bool wasDirty : {false, true}) {
            for (const Mode& mode : modes) {
                for (int call = 1;; ++call) {
                    const std::string key = "tx-" + std::to_string(++serial);
                    SCOPED_TRACE(std::string(mode.name) + " at call " + std::to_string(call) +
                                 (hadFile ? "" : ", no file") + (wasDirty ? ", dirty" : ", clean") + ", " + key);
                    Commit();
                    if (!hadFile) {
                        std::filesystem::remove(SavePath());
                        std::filesystem::remove(dir / "save.save.bak");
                    }
                    if (wasDirty) SaveController::MarkAsSaveIsRequired();
                    const int32_t gems = Gems();
                    const auto keys = Ledger()->ProcessedKeys;
                    const auto disk = ReadFile(SavePath());
                    const bool settingsDirty = SettingsFile().IsDirty();

                    fs->Reset();
                    fs->FailOnCall(call, mode.mode);
                    const DeliveryOutcome outcome = Deliver(key);
                    const bool fired = fs->Fired();
                    const std::vector<std::string> trace = fs->Trace();
                    fs->Reset();
                    if (!fired) {  // past the last call of the write
                        EXPECT_EQ(outcome, DeliveryOutcome::Delivered) << error;
                        break;
                    }
                    SCOPED_TRACE(trace.empty() ? std::string("no call") : trace.back());
                    EXPECT_EQ(SettingsFile().IsDirty(), settingsDirty);
                    // Whatever happened, a start from the disk finds the gems and the key together.
                    const DiskState onDisk = LoadFromDisk(dir.Path(), key);
                    EXPECT_EQ(onDisk.hasKey, onDisk.gems == gems + 50) << onDisk.gems;

                    switch (outcome) {
                        case DeliveryOutcome::Delivered:  // the writer recovered from the fault
                            EXPECT_EQ(Gems(), gems + 50);
                            EXPECT_TRUE(onDisk.hasKey);
                            EXPECT_EQ(Deliver(key), DeliveryOutcome::AlreadyDelivered);
                            break;
                        case DeliveryOutcome::PersistFailed:
                        case DeliveryOutcome::PersistRollbackFailed:
                            EXPECT_FALSE(error.empty());
                            EXPECT_EQ(Gems(), gems);
                            EXPECT_EQ(Ledger()->ProcessedKeys, keys);
                            if (outcome == DeliveryOutcome::PersistFailed) {
                                ++sawFailed;
                                EXPECT_EQ(MainFile().IsDirty(), wasDirty);
                                EXPECT_EQ(ReadFile(SavePath()), disk);
                                EXPECT_FALSE(std::filesystem::exists(dir / "save.save.tmp"));
                            } else {
                                ++sawRollbackFailed;
                                EXPECT_TRUE(MainFile().IsDirty());  // memory must reach the disk again
                                EXPECT_TRUE(log.Has("[PellumSDK][host] delivery_rollback_failed transaction=" +
                                                    game::SdkDiagnostics::Hash8(key) +
                                                    " on_disk_state=unknown delivery=halted"));
                            }
                            EXPECT_EQ(Deliver(key), DeliveryOutcome::Delivered) << error;
                            break;
                        default: ADD_FAILURE() << game::ToString(outcome) << ": " << error;
                    }
                    EXPECT_EQ(Gems(), gems + 50);
                    EXPECT_TRUE(Ledger()->Contains(key));
                    EXPECT_TRUE(LoadFromDisk(dir.Path(), key).hasKey);
                    if (HasFatalFailure() || call > 40) return;
                }
            }
        }
    }
    EXPECT_GT(sawFailed, 0);
    EXPECT_GT(sawRollbackFailed, 0);
}

// An auto-save still in the queue when a purchase result arrives: the verified write supersedes
// it, so a delivery that then fails must not leave the file saying its changes are on disk.
TEST_F(RewardDeliveryTest, AFailedDeliveryLosesNoBackgroundWriteItFoundQueued) {
    // The save on a one-thread pool held by a latch, so that the background write is still
    // queued when the delivery starts.
    pool = std::make_unique<engine::WorkerPool>(1);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    pool->Submit([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    currencies.reset();
    auto& manager = SaveController::instance->manager;
    manager =
        std::make_unique<game::SaveManager>(std::make_unique<game::DefaultSaveWrapper>(dir.Path(), fs), pool.get());
    manager->Init("save", {}, nullptr);
    currencies = std::make_unique<CurrencyController>(database);
    Commit();

    CurrencyController::Set(CurrencyType::Gems, 5);
    SaveController::Save(false, true);
    ASSERT_FALSE(MainFile().IsDirty());
    fs->Inject({test_support::FsCall::Replace});  // only the verified write replaces with a backup
    std::thread unlatch([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    });
    EXPECT_EQ(Deliver("tx-1"), DeliveryOutcome::PersistFailed);
    unlatch.join();
    manager->WaitForBackgroundWrites();
    EXPECT_EQ(Gems(), 5);
    SaveController::Save(false, false);  // what the next auto-save writes, if anything
    EXPECT_EQ(LoadFromDisk(dir.Path(), "tx-1").gems, 5);
}

// One device, two accounts in turn. Until the save is settled as the new account's, the old
// account's ledger neither pays the new account nor tells it "already delivered".
TEST_F(RewardDeliveryTest, OneAccountsLedgerNeverAnswersForAnother) {
    ASSERT_EQ(Deliver("tx-shared"), DeliveryOutcome::Delivered) << error;
    const auto aSave = SaveController::CaptureSnapshot();
    ASSERT_TRUE(aSave);
    const auto disk = ReadFile(SavePath());

    user = "u-0002";
    fs->Reset();
    EXPECT_EQ(Deliver("tx-shared"), DeliveryOutcome::PersistFailed);
    EXPECT_EQ(Deliver("tx-other"), DeliveryOutcome::PersistFailed);
    EXPECT_EQ(error, "reward ledger belongs to another account");
    EXPECT_EQ(fs->TotalCalls(), 0);
    EXPECT_EQ(Gems(), 50);
    EXPECT_TRUE(log.Has("[PellumSDK][host] reward_ledger_account_mismatch transaction=" +
                        game::SdkDiagnostics::Hash8("tx-other")));
    user.clear();  // nobody signed in
    EXPECT_EQ(Deliver("tx-other"), DeliveryOutcome::PersistFailed);
    EXPECT_EQ(ReadFile(SavePath()), disk);

    // The second account gets a save of its own (as ownership does: an empty profile).
    user = "u-0002";
    ASSERT_TRUE(SaveController::TryReplaceAllFromSnapshot(R"({"containers":[]})", error)) << error;
    CurrencyController::ReattachSaves();
    EXPECT_EQ(Gems(), 0);
    EXPECT_EQ(Deliver("tx-shared"), DeliveryOutcome::Delivered) << error;
    EXPECT_EQ(Gems(), 50);
    EXPECT_EQ(Ledger()->AccountId, game::SdkDiagnostics::AccountId("u-0002"));

    // And the first account's save, back again, still knows only its own deliveries.
    user = "u-0001";
    ASSERT_TRUE(SaveController::TryReplaceAllFromSnapshot(*aSave, error)) << error;
    CurrencyController::ReattachSaves();
    EXPECT_EQ(Deliver("tx-shared"), DeliveryOutcome::AlreadyDelivered);
    EXPECT_EQ(Deliver("tx-other"), DeliveryOutcome::Delivered) << error;
    EXPECT_EQ(Gems(), 100);
}

TEST(RewardLedger, KeepsTheNewest2000KeysAndNoEmptyOrRepeatedOne) {
    RewardLedger ledger;
    EXPECT_FALSE(ledger.Add(""));
    EXPECT_FALSE(ledger.Contains(""));
    for (size_t i = 1; i <= RewardLedger::MaxKeys; ++i) ASSERT_TRUE(ledger.Add("tx-" + std::to_string(i)));
    EXPECT_FALSE(ledger.Add("tx-1"));
    EXPECT_TRUE(ledger.Contains("tx-1"));
    EXPECT_TRUE(ledger.Add("tx-2001"));
    EXPECT_EQ(ledger.ProcessedKeys.size(), RewardLedger::MaxKeys);
    EXPECT_FALSE(ledger.Contains("tx-1"));
    EXPECT_EQ(ledger.ProcessedKeys.front(), "tx-2");
    EXPECT_EQ(ledger.ProcessedKeys.back(), "tx-2001");
}
