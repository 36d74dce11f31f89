// A background write is work off the main thread like any other: it holds headless frames
// until it lands, and its outcome comes back through the main-thread queue at a frame's drain.
// The suite also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/main_thread_queue.h"
#include "engine/core/worker_pool.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_manager.h"
#include "game/save/simple_value_saves.h"
#include "log_capture.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace {

// Holds the only worker of a pool until opened, so that writes wait in its queue. The state is
// shared with the held task, which may still be waking up after the gate itself is gone.
class PoolGate {
public:
    explicit PoolGate(engine::WorkerPool& pool) {
        pool.Submit([state = state_] {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->open; });
        });
    }
    ~PoolGate() { Open(); }
    void Open() {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class BackgroundWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        diskFull.times = 0;  // every write
        diskFull.error = engine::FileStatus::Failure("ENOSPC", "No space left on device");
        token = game::SaveManager::OnSaveFailed.Subscribe(
            [this](const std::string& name, const engine::FileStatus&) { failures.push_back(name); });
        manager.Init("save", {}, nullptr);
        queue.Drain();  // outcomes earlier tests left behind, for managers long gone
    }
    void TearDown() override { game::SaveManager::OnSaveFailed.Unsubscribe(token); }

    LogCapture log;
    test_support::TempDir dir;
    // The step is far longer than any write, so only the end of the write can end a frame's wait.
    test_support::HeadlessApp app{{.fixedStep = 600}};
    std::shared_ptr<test_support::FailingFileSystem> fs = std::make_shared<test_support::FailingFileSystem>();
    test_support::Fault diskFull;
    engine::WorkerPool pool{1};
    game::SaveManager manager{std::make_unique<game::DefaultSaveWrapper>(dir.Path(), fs), &pool};
    engine::MainThreadQueue& queue = engine::MainThreadQueue::Main();
    std::vector<std::string> failures;
    engine::Subscription token;
};

TEST_F(BackgroundWriteTest, AWriteInFlightHoldsTheFrameThatThenTakesInItsOutcome) {
    ASSERT_EQ(queue.OutsideWorkCount(), 0u);
    fs->Inject(diskFull);
    PoolGate gate(pool);
    manager.GetSaveObject<game::SimpleIntSave>("coins")->SetValue(3);
    manager.Save(true, true);
    EXPECT_EQ(queue.OutsideWorkCount(), 1u);
    EXPECT_FALSE(manager.defaultFile->IsDirty());  // flushed; the disk has not answered yet

    std::atomic<bool> frameOver{false};
    std::thread opener([&] {
        // Lets the write go while the frame is waiting for it; a frame that does not wait is over first.
        while (!queue.IsWaitedOn() && !frameOver.load()) std::this_thread::yield();
        gate.Open();
    });
    app.RunFrames(1);
    frameOver = true;
    opener.join();
    EXPECT_EQ(failures, std::vector<std::string>{"save"});
    EXPECT_TRUE(manager.defaultFile->IsDirty());  // the failed write is tried again at the next save
    EXPECT_EQ(queue.OutsideWorkCount(), 0u);
}

// A write dropped for a newer one ends its outside work too, or every later headless frame
// would wait out its whole step.
TEST_F(BackgroundWriteTest, ASupersededWriteEndsItsOutsideWorkAndOnlyTheLastOutcomeIsTakenIn) {
    {
        PoolGate gate(pool);
        auto coins = manager.GetSaveObject<game::SimpleIntSave>("coins");
        for (int value : {1, 2}) {
            coins->SetValue(value);
            manager.Save(true, true);
        }
        EXPECT_EQ(queue.OutsideWorkCount(), 2u);
    }
    manager.WaitForBackgroundWrites();
    EXPECT_EQ(queue.OutsideWorkCount(), 0u);
    EXPECT_EQ(log.Find(false, 0, "[Save Manager]: Dropped superseded background write of 'save'.").size(), 1u);
    EXPECT_EQ(queue.PendingCount(), 1u);
    app.RunFrames(1);
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(manager.defaultFile->IsDirty());
}

}  // namespace
