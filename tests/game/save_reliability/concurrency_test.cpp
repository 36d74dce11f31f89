// Background writes on a worker pool racing the main thread's synchronous writes and verified
// commits of the same files: whichever path wrote last, its content is what stays on disk.
// The suite also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

#include "engine/core/main_thread_queue.h"
#include "engine/core/time.h"
#include "engine/core/worker_pool.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/log_capture.h"
#include "game/save/save_manager.h"
#include "probe_save.h"
#include "support/failing_file_system.h"
#include "support/temp_dir.h"

namespace {

using game::AtomicSaveOutcome;
using reliability::ReadFile;

class SaveConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Time::SetClock(std::make_shared<engine::ManualClock>(1'767'225'600'000)); }
    void TearDown() override { engine::Time::SetClock(nullptr); }

    LogCapture log;  // keeps the dropped-write lines off standard error
    test_support::TempDir dir{"save-concurrency"};
};

// Holds the only worker of a pool until released, so that writes queue up behind it.
class PoolGate {
public:
    explicit PoolGate(engine::WorkerPool& pool) {
        pool.Submit([this] {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return open_; });
        });
    }
    ~PoolGate() { Open(); }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

}  // namespace

TEST_F(SaveConcurrencyTest, TheNewestContentWinsWhicheverPathWroteIt) {
    constexpr int kRounds = 250;
    for (size_t threads : {2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " worker threads");
        for (const char* name : {"save.save", "world_1.save"}) std::filesystem::remove(dir / name);
        engine::WorkerPool pool(threads);
        game::SaveManager manager(std::make_unique<game::DefaultSaveWrapper>(dir.Path()), &pool);
        manager.Init("save", {}, nullptr);
        game::SaveFile& save = *manager.defaultFile;
        std::shared_ptr<game::SaveFile> world = manager.GetFile("world_1");  // a second file, its own lock
        std::string lastSave;
        std::string lastWorld;
        auto expectOnDisk = [&](const char* when, int round) {
            EXPECT_EQ(ReadFile(dir / "save.save"), lastSave) << when << " round " << round;
            EXPECT_EQ(ReadFile(dir / "world_1.save"), lastWorld) << when << " round " << round;
        };

        std::mt19937 rng(static_cast<unsigned>(threads));
        for (int round = 1; round <= kRounds; ++round) {
            reliability::FillProbe(save, round);
            reliability::FillProbe(*world, round + 1);
            const unsigned op = rng() % 6;
            if (op < 3) {
                manager.Save(true, true);  // often several of these back to back
            } else if (op < 5) {
                manager.Save(true, false);
            } else {
                std::string error;
                ASSERT_EQ(manager.TryCommitDefaultFile(error), AtomicSaveOutcome::Committed) << error;
            }
            lastSave = save.ToJson();
            if (op != 5) lastWorld = world->ToJson();
            // A synchronous write or a commit is on disk when it returns, and an older queued
            // write may never replace it afterwards.
            if (op >= 3) {
                EXPECT_EQ(ReadFile(dir / "save.save"), lastSave) << "round " << round;
            }
            if (round % 7 == 0) {
                manager.WaitForBackgroundWrites();
                expectOnDisk("after waiting", round);
            }
        }
        manager.WaitForBackgroundWrites();
        expectOnDisk("at the end", kRounds);
        EXPECT_FALSE(std::filesystem::exists(dir / "save.save.tmp"));
        EXPECT_TRUE(log.PlatformErrors().empty());
    }
}

// A copy of the default file taken right after a background save must hold that save: the
// caller cannot know that the write is still in the queue.
TEST_F(SaveConcurrencyTest, ACopyTakenWhileTheLatestSaveIsQueuedHoldsThatSave) {
    engine::WorkerPool pool(1);
    game::SaveManager manager(std::make_unique<game::DefaultSaveWrapper>(dir.Path()), &pool);
    manager.Init("save", {}, nullptr);
    auto coins = manager.GetSaveObject<game::SimpleIntSave>("coins");
    coins->SetValue(1);
    manager.Save(true, false);

    PoolGate gate(pool);
    coins->SetValue(2);
    manager.MarkAsSaveIsRequired();
    manager.Save(false, true);  // clean from here on, while the write waits behind the gate
    ASSERT_FALSE(manager.defaultFile->IsDirty());
    std::unique_ptr<game::SaveFile> copy = manager.GetSaveFileCopy();
    gate.Open();
    manager.WaitForBackgroundWrites();
    EXPECT_EQ(copy->GetSaveObject<game::SimpleIntSave>("coins")->Value(), 2);
}

// Outcomes of background writes reach the main thread while it keeps saving: a file whose writes
// fail is reported once and stays dirty until a write of it lands, another file saving at the
// same time is not affected.
TEST_F(SaveConcurrencyTest, FailedBackgroundWritesComeBackToTheMainThreadAndKeepTheirFileDirty) {
    auto fs = std::make_shared<test_support::FailingFileSystem>();
    test_support::Fault full;
    full.call = test_support::FsCall::Write;
    full.times = 0;
    full.fileNameSuffix = "world_1.save.tmp";
    full.error = engine::FileStatus::Failure("ENOSPC", "No space left on device");
    fs->Inject(full);
    engine::WorkerPool pool(3);
    game::SaveManager manager(std::make_unique<game::DefaultSaveWrapper>(dir.Path(), fs), &pool);
    manager.Init("save", {}, nullptr);
    std::vector<std::string> failed;
    const auto token = game::SaveManager::OnSaveFailed.Subscribe(
        [&](const std::string& name, const engine::FileStatus&) { failed.push_back(name); });

    auto world = manager.GetFile("world_1");
    constexpr int kRounds = 150;
    for (int id = 1; id <= kRounds; ++id) {
        reliability::FillProbe(*manager.defaultFile, id);
        reliability::FillProbe(*world, id);
        manager.MarkAsSaveIsRequired();
        engine::MainThreadQueue::Main().Drain();  // a frame takes in what finished since the last round
        manager.Save(false, true);
    }
    manager.WaitForBackgroundWrites();
    engine::MainThreadQueue::Main().Drain();
    EXPECT_EQ(failed, std::vector<std::string>{"world_1"});
    EXPECT_TRUE(world->IsDirty());
    EXPECT_FALSE(manager.defaultFile->IsDirty());
    EXPECT_FALSE(std::filesystem::exists(dir / "world_1.save"));
    EXPECT_EQ(reliability::ReadFile(dir / "save.save"), manager.defaultFile->ToJson());

    // Room again: the next save writes it without a new change, and nobody is told anything.
    fs->Reset();
    manager.Save(false, true);
    manager.WaitForBackgroundWrites();
    engine::MainThreadQueue::Main().Drain();
    EXPECT_FALSE(world->IsDirty());
    EXPECT_EQ(reliability::ReadFile(dir / "world_1.save"), world->ToJson());
    EXPECT_EQ(failed.size(), 1u);
    game::SaveManager::OnSaveFailed.Unsubscribe(token);
}
