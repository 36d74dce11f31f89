// The save controller as the game uses it: loading at start, saving what changed, verified
// commits with snapshots, and reconciling with a cloud copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>

#include "engine/core/node.h"
#include "engine/core/worker_pool.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/save/simple_value_saves.h"
#include "log_capture.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

using game::AtomicSaveOutcome;
using game::SaveController;
using game::SimpleIntSave;

namespace {

// Reads with a standard stream and not through the failing file system, so checks neither meet
// injected faults nor change its call counts. A missing file reads as empty text.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A cloud copy whose answers the test gives by hand.
struct ManualCloud : game::ICloudSaveHandler {
    // Download only stores its callback here. The test decides when it is called, or never calls
    // it to play a cloud that does not answer.
    std::function<void(bool, std::string, std::optional<game::SaveFileMetadata>)> pendingDownload;
    std::vector<std::string> uploads;
    bool uploadOk = true;
    void Init() override {}
    void Download(const std::string&,
                  std::function<void(bool, std::string, std::optional<game::SaveFileMetadata>)> done) override {
        pendingDownload = std::move(done);
    }
    void Upload(const std::string& name, const std::string&, const game::SaveFileMetadata&,
                std::function<void(bool)> done) override {
        // The name is recorded before the answer is given, so uploads lists attempts, failed ones
        // included. The answer comes inside the call itself.
        uploads.push_back(name);
        done(uploadOk);
    }
    void Delete(const std::string&, std::function<void(bool)> done) override { done(true); }
    bool IsAvailable() const override { return true; }
};

// Hands the module the test's own cloud. The pointer does not own it, and it must be set before
// the module starts, which is why tests assign it in the same statement that adds the component.
struct CloudBehavior : game::CloudSaveBehavior {
    ManualCloud* cloud = nullptr;
    game::ICloudSaveHandler* GetConfiguredHandler() override { return cloud; }
};

// Each test gets an empty folder, a file system that can be told to fail, and an app without a
// display. SetUp only prepares these; the save module runs once a test calls StartModule, so tests
// can first add a cloud or subscribe to events.
class SaveControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::RegisterSaveKeys();
        fs = std::make_shared<test_support::FailingFileSystem>();
        auto folder = dir.Path();
        auto shared = fs;
        // The factory is static state that may outlive this fixture, so it captures copies of the
        // folder and the shared pointer, not the fixture itself. Sharing the file system lets a
        // test inject faults into the one the controller writes through.
        SaveController::wrapperFactory = [folder, shared] {
            return std::make_unique<game::DefaultSaveWrapper>(folder, shared);
        };
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        runner = owner->AddComponent<Runner>();
    }
    void TearDown() override {
        // The order matters: the module is unloaded while its app and nodes still exist, one frame
        // then runs, and only after that is the static save state reset for the next test.
        module.Unload();
        app.RunFrames(1);
        game::ResetSaveForTests();
    }
    // Starts the module as the initializer would and returns its routine.
    engine::RoutineHandle StartModule(float autoSaveDelay = 0) {
        // The delay has to be set before the routine starts, because the first part of InitAsync
        // already runs inside StartRoutine.
        module.autoSaveDelay = autoSaveDelay;
        return runner->StartRoutine(module.InitAsync(owner));
    }
    // Valid only once the module has started. The file is looked up on each call, so a reference
    // kept from before a replacement should not be relied on.
    game::SaveFile& DefaultFile() { return *SaveController::instance->manager->defaultFile; }
    std::filesystem::path SavePath() { return dir / "save.save"; }

    struct Runner : engine::Component {};
    // Members are destroyed in reverse order, so the module and the app go first, while the file
    // system, the folder and the log they may use are still there.
    LogCapture log;
    test_support::TempDir dir;
    std::shared_ptr<test_support::FailingFileSystem> fs;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    Runner* runner = nullptr;
    game::SaveInitModule module;
};

}  // namespace

TEST_F(SaveControllerTest, WithoutACloudTheSaveIsLoadedInTheFrameTheModuleStarts) {
    int loaded = 0;
    auto token = SaveController::OnSaveLoaded.Subscribe([&] { ++loaded; });
    // No frame is run between this call and the checks, so loading must finish inside it.
    auto routine = StartModule();
    // The handler refers to a local variable, so it is taken off the static event before that
    // variable goes away.
    SaveController::OnSaveLoaded.Unsubscribe(token);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(routine.IsDone());
    EXPECT_FALSE(log.Find(false, 0, "[Save Controller]: Save loaded.").empty());
    EXPECT_FALSE(log.Find(false, 0, "[Save Controller]: SaveController fully initialized.").empty());
    EXPECT_NE(SaveController::GetSaveObject<SimpleIntSave>("coins"), nullptr);
}

TEST_F(SaveControllerTest, ObjectsRequestedBeforeLoadingAreRefused) {
    SaveController controllerWithoutInit;
    // A bare controller already has a manager, but Init was never called on it. The request gives
    // null and a log entry; it does not throw or create a container.
    EXPECT_EQ(controllerWithoutInit.manager->GetSaveObject<SimpleIntSave>("coins"), nullptr);
    EXPECT_FALSE(log.Find(true, 2, "[Save Manager]: Not initialized.").empty());
    EXPECT_EQ(SaveController::GetSaveObject<SimpleIntSave>("coins"), nullptr);  // no instance at all
}

TEST_F(SaveControllerTest, ACloudThatNeverAnswersEndsInTheTimeOutAndItsLateAnswerIsDiscarded) {
    ManualCloud cloud;
    engine::Node::Create("[SDK]", owner)->AddComponent<CloudBehavior>()->cloud = &cloud;
    auto routine = StartModule();
    // The limit is 15 seconds. At 14.5 the routine must still be waiting and at 15.5 it must be
    // done; the half second on either side keeps frame rounding out of the result.
    app.RunSeconds(14.5);
    EXPECT_FALSE(routine.IsDone());
    app.RunSeconds(1.0);
    ASSERT_TRUE(routine.IsDone());
    EXPECT_FALSE(log.Find(true, 2, "[Save Controller]: Init timed out after 15s. Falling back to local save.").empty());
    EXPECT_TRUE(SaveController::instance->manager->initForced);
    auto coins = SaveController::GetSaveObject<SimpleIntSave>("coins");
    // This is play that happened after the fallback. The late cloud answer must not wipe it out.
    coins->SetValue(7);

    ASSERT_TRUE(cloud.pendingDownload);
    // The late copy looks newer by both its time and its count of 500, and it has no containers.
    // Had it been taken in, coins would read 0 below instead of 7.
    cloud.pendingDownload(true, R"({"containers":[],"lastSavedUnix":99999999999,"saveCount":500})",
                          game::SaveFileMetadata{99999999999, 500});
    EXPECT_FALSE(log.Find(false, 1, "[Save Manager]: Cloud sync completed after init timeout").empty());
    EXPECT_EQ(SaveController::GetSaveObject<SimpleIntSave>("coins")->Value(), 7);
}

TEST_F(SaveControllerTest, SaveWritesOnlyDirtyFilesAndForcedSaveWritesEveryFileOnce) {
    StartModule();
    int saved = 0;
    SaveController::OnSaved.Subscribe([&] { ++saved; });
    // The first argument forces a write of every file, the second hands the writing to a
    // background worker. With nothing dirty and no force, no event is raised and no file appears.
    SaveController::Save(false, false);
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(std::filesystem::exists(SavePath()));

    SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(40);
    // Changing a value does not mark the file by itself. Without this call the unforced save that
    // follows would skip it.
    SaveController::MarkAsSaveIsRequired();
    SaveController::Save(false, false);
    EXPECT_EQ(saved, 1);
    // A container's JSON is stored as a string inside the file's JSON, so its quotes are escaped
    // on disk and the search text needs the backslashes.
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":40})"), std::string::npos) << ReadFile(SavePath());
    EXPECT_EQ(DefaultFile().SaveCount(), 1);

    // Asking for the file is enough to make it known to the manager. Nothing in it changes, yet
    // the forced save must write it.
    SaveController::GetFile("world_1");
    SaveController::Save(true, true);
    SaveController::instance->manager->WaitForBackgroundWrites();
    // Two files were written, but the event is raised once per save, so the count goes from 1 to 2
    // and not to 3.
    EXPECT_EQ(saved, 2);
    EXPECT_TRUE(std::filesystem::exists(dir / "world_1.save"));
    EXPECT_EQ(DefaultFile().SaveCount(), 2);
}

TEST_F(SaveControllerTest, ALaterWriteSupersedesABackgroundWriteStillInTheQueue) {
    // A one-thread pool held by a latch, so both writes are queued before either runs.
    engine::WorkerPool pool(1);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // This job occupies the only thread, so the writes queued after it stay queued until release
    // is set.
    pool.Submit([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    auto wrapper = std::make_unique<game::DefaultSaveWrapper>(dir.Path());
    game::SaveManager manager(std::move(wrapper), &pool);
    manager.Init("save", {}, nullptr);
    auto coins = manager.GetSaveObject<SimpleIntSave>("coins");
    coins->SetValue(1);
    // The value 1 is queued here and the value 2 two lines later, both behind the latch. When the
    // latch opens, the older write must notice the newer one and drop out.
    manager.Save(true, true);
    coins->SetValue(2);
    manager.Save(true, true);
    {
        // Setting the flag under the lock means the waiting job cannot miss the change between
        // testing it and going to sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    manager.WaitForBackgroundWrites();
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":2})"), std::string::npos);
    // Exactly one write is dropped, the one holding 1. Two entries would mean that the newest
    // write was lost as well.
    EXPECT_EQ(log.Find(false, 0, "[Save Manager]: Dropped superseded background write of 'save'.").size(), 1u);

    // A synchronous write made after a queued one wins too.
    release = false;
    pool.Submit([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    coins->SetValue(3);
    manager.Save(true, true);
    coins->SetValue(4);
    // The latch is opened from another thread because this one goes straight into a synchronous
    // save, which could otherwise wait for ever behind the held queue. The short sleep gives that
    // save time to start first.
    std::thread unblock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    });
    manager.Save(true, false);
    unblock.join();
    // Checking before the queue is empty could miss a queued 3 that lands after the 4.
    manager.WaitForBackgroundWrites();
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":4})"), std::string::npos);
}

TEST_F(SaveControllerTest, VerifiedCommitsCountEvenWhenTheyFailAndSnapshotsPutObjectsBack) {
    StartModule();
    auto coins = SaveController::GetSaveObject<SimpleIntSave>("coins");
    coins->SetValue(100);
    std::string error;
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    // Taken after a good commit, this is the base for two checks: a capture leaves it alone, and a
    // failed commit raises it by one.
    const int count = DefaultFile().SaveCount();

    auto snapshot = SaveController::CaptureSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(DefaultFile().SaveCount(), count);  // capturing does not count

    coins->SetValue(250);  // a purchase in progress
    // The fault hits a single write, which is enough to make the commit fail.
    fs->Inject({test_support::FsCall::Write});
    EXPECT_NE(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(DefaultFile().SaveCount(), count + 1);
    EXPECT_TRUE(SaveController::RestoreSnapshot(*snapshot));
    EXPECT_EQ(coins->Value(), 100);  // the same live object, back to the captured value
    // The failed commit must not have touched the file, so the disk still holds 100 and never
    // shows the 250.
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":100})"), std::string::npos);
    // An empty or unreadable snapshot is refused with false; no exception reaches the caller.
    EXPECT_FALSE(SaveController::RestoreSnapshot(""));
    EXPECT_FALSE(SaveController::RestoreSnapshot("{not a save"));

    // After deletion there is no default file in memory. Restoring, committing and capturing must
    // each refuse, and the failed commit must not bring the file back on disk.
    SaveController::DeleteSaveFile();
    EXPECT_FALSE(SaveController::RestoreSnapshot(*snapshot));
    EXPECT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Failed);
    EXPECT_EQ(error, "default save file is not loaded");
    EXPECT_FALSE(std::filesystem::exists(SavePath()));
    EXPECT_FALSE(SaveController::CaptureSnapshot());
}

// Cloud snapshots capture on every host request, so none of these may swallow a pending change.
TEST_F(SaveControllerTest, AChangeMadeBeforeASnapshotACopyOrARestoreStillReachesTheDisk) {
    StartModule();
    auto coins = SaveController::GetSaveObject<SimpleIntSave>("coins");
    const auto presets = dir / "presets" / "start.save";
    struct Op {
        const char* name;
        std::function<void()> run;
    };
    // Each entry is an operation that reads or rewrites the file's state between a change and its
    // save. The same check runs after every one.
    const std::vector<Op> ops = {
        {"capture", [] { SaveController::CaptureSnapshot(); }},
        {"copy", [] { SaveController::GetSaveFileCopy(); }},
        {"presets", [&] { ASSERT_TRUE(SaveController::PresetsSave(presets)); }},
        {"restore", [] { ASSERT_TRUE(SaveController::RestoreSnapshot(*SaveController::CaptureSnapshot())); }},
        {"failed commit and restore",
         [&] {
             // The snapshot is taken before the commit and already holds the new value, so the
             // restore keeps the change while the disk still lacks it.
             const std::string snapshot = *SaveController::CaptureSnapshot();
             fs->Inject({test_support::FsCall::Write});
             std::string error;
             ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Failed);
             ASSERT_TRUE(SaveController::RestoreSnapshot(snapshot));
         }},
    };
    int value = 0;
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        // Each operation gets its own value, 1 to 5, so text left on disk by the operation before
        // cannot satisfy the check.
        coins->SetValue(++value);
        SaveController::MarkAsSaveIsRequired();
        op.run();
        // Producing the file's text involves a flush, and a flush clears the dirty flag. If the
        // flag were not put back, the unforced save on the next line would write nothing and the
        // change would be lost.
        EXPECT_TRUE(DefaultFile().IsDirty());
        SaveController::Save(false, false);
        EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":)" + std::to_string(value) + "}"), std::string::npos);
    }
}

TEST_F(SaveControllerTest, AFailedCommitLeaksNothingAContainerMadeAfterTheCaptureHeld) {
    StartModule();
    SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(5);
    std::string error;
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    const std::string snapshot = *SaveController::CaptureSnapshot();

    // This container does not exist in the snapshot, so putting back captured values alone would
    // leave it in memory with its 900.
    SaveController::GetSaveObject<SimpleIntSave>("grant_in_progress")->SetValue(900);
    fs->Inject({test_support::FsCall::Write});
    ASSERT_NE(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed);
    ASSERT_TRUE(SaveController::RestoreSnapshot(snapshot));
    // A forced save writes whatever is in memory. A container left behind by the restore would
    // reach the disk here, and the player would keep a grant whose commit failed.
    SaveController::Save(true, false);
    EXPECT_EQ(ReadFile(SavePath()).find("grant_in_progress"), std::string::npos) << ReadFile(SavePath());
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":5})"), std::string::npos);
}

TEST_F(SaveControllerTest, AFailingDiskIsToldOnceKeepsTheLastGoodFileAndIsTriedAgainUntilAWriteLands) {
    std::vector<std::string> failures;
    const auto token = game::SaveManager::OnSaveFailed.Subscribe(
        [&](const std::string& name, const engine::FileStatus& s) { failures.push_back(name + ": " + s.Describe()); });
    StartModule(5.0f);
    auto coins = SaveController::GetSaveObject<SimpleIntSave>("coins");
    coins->SetValue(1);
    SaveController::MarkAsSaveIsRequired();
    SaveController::Save(false, false);
    // The last text known to have landed. The file is compared with it after each failed write.
    const std::string good = ReadFile(SavePath());
    // Waits for the worker to finish, then runs one frame so that the game can act on the result.
    const auto settle = [&] {
        SaveController::instance->manager->WaitForBackgroundWrites();
        app.RunFrames(1);
    };

    test_support::Fault diskFull;
    diskFull.call = test_support::FsCall::Write;
    diskFull.times = 0;  // every write from now on
    // Part of the text is written before the error comes. A write made straight into save.save
    // would therefore damage the good copy, which the checks below would notice.
    diskFull.mode = test_support::FaultMode::Partial;
    diskFull.error = engine::FileStatus::Failure("ENOSPC", "No space left on device");
    fs->Inject(diskFull);
    coins->SetValue(2);
    SaveController::MarkAsSaveIsRequired();
    // Just past the 5 second delay, so one auto-save falls due.
    app.RunSeconds(5.1);
    settle();
    EXPECT_EQ(failures, std::vector<std::string>{"save: ENOSPC: No space left on device (injected: Write 'save.save.tmp')"});
    // The dirty flag must survive the failure, since it is what makes the next auto-save try
    // again.
    EXPECT_TRUE(DefaultFile().IsDirty());
    EXPECT_EQ(ReadFile(SavePath()), good);

    // Every auto-save tries again without a new change; the player is told only once.
    for (int retry = 0; retry < 2; ++retry) {
        // Nothing is changed or marked inside this loop, so a higher count of write calls can come
        // only from the retry.
        const int writes = fs->Calls(test_support::FsCall::Write);
        app.RunSeconds(5.1);
        settle();
        EXPECT_GT(fs->Calls(test_support::FsCall::Write), writes);
    }
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(ReadFile(SavePath()), good);

    // Room again: the next auto-save lands, and a later failure is told again.
    fs->Reset();
    app.RunSeconds(5.1);
    settle();
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":2})"), std::string::npos);
    EXPECT_FALSE(DefaultFile().IsDirty());
    // The write that landed ends the first run of failures. This one starts a second run, so the
    // list grows from one entry to two.
    fs->Inject(diskFull);
    coins->SetValue(3);
    SaveController::MarkAsSaveIsRequired();
    app.RunSeconds(5.1);
    settle();
    EXPECT_EQ(failures.size(), 2u);
    game::SaveManager::OnSaveFailed.Unsubscribe(token);
}

// N.save.bak is the verified write's own: it is what a damaged save falls back to, so ordinary
// play must never replace it.
TEST_F(SaveControllerTest, NormalPlayNeverWritesTheBackupOnlyAVerifiedWriteDoes) {
    StartModule(5.0f);
    // The folder is listed in no particular order, so the names are sorted before comparing. Since
    // the whole list is compared, a leftover temporary file would fail the test too.
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto coins = SaveController::GetSaveObject<SimpleIntSave>("coins");
    // The first auto-save creates save.save and the next two overwrite it; an overwrite is where a
    // backup could slip in.
    for (int i = 1; i <= 3; ++i) {
        coins->SetValue(i);
        SaveController::MarkAsSaveIsRequired();
        app.RunSeconds(5.1);
    }
    // With two names the first is the file and the second the key, so "gold" goes into
    // world_1.save and a second file takes part.
    SaveController::GetSaveObject<SimpleIntSave>("world_1", std::string("gold"))->SetValue(4);
    SaveController::MarkAsSaveIsRequired();
    // Losing focus saves too. The lines after it add a capture, a copy and a forced save, so the
    // list below covers several ways of saving at once.
    app.app().SetFocused(false);
    SaveController::CaptureSnapshot();
    SaveController::GetSaveFileCopy();
    SaveController::Save(true, false);
    SaveController::instance->manager->WaitForBackgroundWrites();
    EXPECT_EQ(files(), (std::vector<std::string>{"save.save", "world_1.save"}));

    std::string error;
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed) << error;
    // The verified write adds a backup for the default file alone; world_1.save gets none.
    EXPECT_EQ(files(), (std::vector<std::string>{"save.save", "save.save.bak", "world_1.save"}));
}

TEST_F(SaveControllerTest, ReplacingFromASnapshotChecksThePayloadAndKeepsTheFileOnFailure) {
    StartModule();
    SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(5);
    std::string error;
    ASSERT_EQ(SaveController::TryCommitVerified(error), AtomicSaveOutcome::Committed);
    // The address is kept to show that a failed replacement leaves the very same file object in
    // place, not an equal copy.
    auto* before = &DefaultFile();

    // Three payloads are refused before anything is written: empty text, text that is not JSON,
    // whose message carries the parser's reason after a fixed start, and the word null, which is
    // valid JSON but no save file.
    EXPECT_FALSE(SaveController::TryReplaceAllFromSnapshot("", error));
    EXPECT_EQ(error, "payload is empty");
    EXPECT_FALSE(SaveController::TryReplaceAllFromSnapshot("not json at all", error));
    EXPECT_TRUE(error.starts_with("payload is not a save file: ")) << error;
    EXPECT_FALSE(SaveController::TryReplaceAllFromSnapshot("null", error));
    EXPECT_EQ(error, "payload is not a save file");
    // This payload is acceptable, so only the disk can fail. The live file may be swapped only
    // after the write has landed.
    fs->Inject({test_support::FsCall::Write});
    EXPECT_FALSE(SaveController::TryReplaceAllFromSnapshot(R"({"containers":[]})", error));
    EXPECT_EQ(&DefaultFile(), before);

    ASSERT_TRUE(SaveController::TryReplaceAllFromSnapshot(R"({"containers":[]})", error)) << error;
    EXPECT_TRUE(DefaultFile().Containers().empty());
    // The payload reaches the disk exactly as given. Had the file been printed again, it would
    // also show lastSavedUnix and saveCount.
    EXPECT_EQ(ReadFile(SavePath()), R"({"containers":[]})");
    EXPECT_EQ(SaveController::GetSaveObject<SimpleIntSave>("coins")->Value(), 0);
}

TEST_F(SaveControllerTest, TheNewerOfTheLocalAndTheCloudCopyWins) {
    struct Case {
        const char* name;
        int localCount;   // saves made locally before the start
        bool downloadOk;
        const char* cloudJson;
        int cloudCount;
        int expectedCoins;
        const char* log;
    };
    const std::string cloud50 =
        R"({"containers":[{"key":"coins","json":"{\"value\":50}"}],"lastSavedUnix":1800000000,"saveCount":9})";
    // The first two cases differ only in the local side, saved 1 or 12 times against the cloud's
    // 9, so the save count tips the choice. In the last two there is no usable cloud copy and the
    // local coins must stay.
    const Case cases[] = {
        {"cloud newer", 1, true, cloud50.c_str(), 9, 50, "[Save Manager]: Loaded cloud save (cloud was newer)"},
        {"local newer", 12, true, cloud50.c_str(), 9, 12, "[Save Manager]: Kept local save (local was newer)"},
        {"download failed", 3, false, "", 0, 3, ""},
        {"cloud damaged", 1, true, "{broken", 9, 1, "[Save Manager]: Cloud sync skipped or failed, using local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the file left by the case before would be loaded and its save count
        // carried on.
        std::filesystem::remove(SavePath());
        {
            // A local file saved `localCount` times, holding that many coins.
            game::SaveManager local(std::make_unique<game::DefaultSaveWrapper>(dir.Path()));
            local.Init("save", {}, nullptr);
            auto coins = local.GetSaveObject<SimpleIntSave>("coins");
            // The coins equal the number of local saves, so the value read at the end tells which
            // copy won: 50 means the cloud, and any other value the local file.
            coins->SetValue(c.localCount);
            // Each forced save raises the stored count by one even though nothing changes in
            // between, so twelve rounds give a count of 12.
            for (int i = 0; i < c.localCount; ++i) local.Save(true, false);
        }
        ManualCloud cloud;
        engine::Node* sdk = engine::Node::Create("[SDK]", owner);
        sdk->AddComponent<CloudBehavior>()->cloud = &cloud;
        auto routine = StartModule();
        ASSERT_TRUE(cloud.pendingDownload);
        // A case with a cloud count of 0 answers without metadata, as a failed download would.
        cloud.pendingDownload(c.downloadOk, c.cloudJson,
                              c.cloudCount ? std::optional<game::SaveFileMetadata>({1800000000, c.cloudCount})
                                           : std::nullopt);
        app.RunFrames(2);
        ASSERT_TRUE(routine.IsDone());
        EXPECT_EQ(SaveController::GetSaveObject<SimpleIntSave>("coins")->Value(), c.expectedCoins);
        // The failed download has no expected log text, so this check is skipped for it.
        if (*c.log) EXPECT_FALSE(log.Find(false, 0, c.log).empty());
        // A cloud copy that wins must also be written to the local disk, not just held in memory.
        if (c.expectedCoins == 50) EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":50})"), std::string::npos);
        // A kept local copy goes up to the cloud right after loading.
        if (std::string(c.name) == "local newer") EXPECT_EQ(cloud.uploads, std::vector<std::string>{"save"});
        // The module is unloaded before its cloud goes out of scope at the end of this round, and
        // the node is destroyed so that the next round finds only its own cloud.
        module.Unload();
        engine::Node::Destroy(sdk);
        app.RunFrames(1);
    }
}

TEST_F(SaveControllerTest, GoingToTheBackgroundSavesAndUploadsAndQuittingWaitsForTheDisk) {
    ManualCloud cloud;
    engine::Node::Create("[SDK]", owner)->AddComponent<CloudBehavior>()->cloud = &cloud;
    StartModule();
    // Reporting a failed download lets loading finish with local data. Uploads made while starting
    // are then cleared, so the list checked below holds only what losing focus caused.
    cloud.pendingDownload(false, "", std::nullopt);
    app.RunFrames(2);
    cloud.uploads.clear();

    SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(8);
    SaveController::MarkAsSaveIsRequired();
    app.app().SetFocused(false);
    EXPECT_EQ(cloud.uploads, std::vector<std::string>{"save"});
    // The save made on losing focus runs in the background, so the file may be read only after
    // this wait.
    SaveController::instance->manager->WaitForBackgroundWrites();
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":8})"), std::string::npos);

    // A failed upload stays pending and goes again at the next chance.
    cloud.uploadOk = false;
    SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(9);
    SaveController::MarkAsSaveIsRequired();
    app.app().SetPaused(true);
    // The name stays in the pending set because the upload was answered with false. Dropping it
    // would leave the cloud behind until the next change.
    EXPECT_EQ(SaveController::instance->manager->pendingCloudSync.count("save"), 1u);

    SaveController::GetSaveObject<SimpleIntSave>("coins")->SetValue(10);
    SaveController::MarkAsSaveIsRequired();
    // The file is read on the next line with no wait in between, so quitting must not return
    // before the write has reached the disk.
    app.app().NotifyQuit();
    EXPECT_NE(ReadFile(SavePath()).find(R"({\"value\":10})"), std::string::npos);
}

TEST_F(SaveControllerTest, AutoSaveRunsOnGameTimeAndStandsStillWhileTimeIsStopped) {
    StartModule(5.0f);
    auto coins = SaveController::GetSaveObject<SimpleIntSave>("coins");
    coins->SetValue(1);
    SaveController::MarkAsSaveIsRequired();
    // Twenty seconds of frames then pass, four times the delay, and none of it may count as game
    // time.
    engine::Time::timeScale = 0;
    app.RunSeconds(20);
    EXPECT_EQ(DefaultFile().SaveCount(), 0);
    // Apart from starting auto-save again, this restores a static that later tests share.
    engine::Time::timeScale = 1;
    // One delay of game time gives exactly one save; the stopped stretch is not made up for
    // afterwards.
    app.RunSeconds(5.1);
    SaveController::instance->manager->WaitForBackgroundWrites();
    EXPECT_EQ(DefaultFile().SaveCount(), 1);
    EXPECT_TRUE(std::filesystem::exists(SavePath()));
}

TEST_F(SaveControllerTest, EvictingTheFileWaitsForQueuedWritesAndEmptiesItOnlyWhenTheMoveSucceeds) {
    // A one-thread pool held by a latch: the write is still queued when the eviction starts.
    engine::WorkerPool pool(1);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    pool.Submit([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    game::SaveManager manager(std::make_unique<game::DefaultSaveWrapper>(dir.Path()), &pool);
    manager.Init("save", {}, nullptr);
    manager.GetSaveObject<SimpleIntSave>("coins")->SetValue(7);
    manager.Save(true, true);
    // The eviction below waits for the queued write on this thread, so the latch has to be opened
    // from another one.
    std::thread unblock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    });

    // A move that fails leaves the live file as it was.
    EXPECT_FALSE(manager.TryEvictDefaultFile([] { return false; }));
    // The thread uses the lock, the condition variable and the flag declared above, so it must end
    // before they do.
    unblock.join();
    EXPECT_EQ(manager.GetSaveObject<SimpleIntSave>("coins")->Value(), 7);

    std::string moved;
    const auto away = dir / "away.save";
    EXPECT_TRUE(manager.TryEvictDefaultFile([&] {
        // The file is read inside the move itself. Finding 7 there shows that the queued write had
        // landed before the move was allowed to run; otherwise it could land later and bring the
        // old save back.
        moved = ReadFile(SavePath());
        std::filesystem::rename(SavePath(), away);
        return true;
    }));
    EXPECT_NE(moved.find(R"({\"value\":7})"), std::string::npos) << moved;
    EXPECT_TRUE(manager.defaultFile->Containers().empty());
    EXPECT_FALSE(manager.defaultFile->IsDirty());
    // After a successful eviction the file is empty and not dirty, so an ordinary save must not
    // create save.save again.
    manager.Save(false, true);
    manager.WaitForBackgroundWrites();
    EXPECT_FALSE(std::filesystem::exists(SavePath()));
    EXPECT_EQ(manager.GetSaveObject<SimpleIntSave>("coins")->Value(), 0);
    // Without a move to run the eviction is refused.
    EXPECT_FALSE(manager.TryEvictDefaultFile(nullptr));

    std::string error;
    // No module was started in this test, so the static form has no instance to work on and must
    // say so through its error text.
    EXPECT_FALSE(SaveController::TryEvictDefaultFile([] { return true; }, error));
    EXPECT_EQ(error, "SaveController is not initialized");
}
