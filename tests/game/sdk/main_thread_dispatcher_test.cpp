/*
 * Exercises the hand-over of work from host threads to the main thread with real threads. The test
 * thread plays the main thread: it claims that role in SetUp, and queued work runs only when it
 * calls Drain. So a blocking call from another thread must be started first, then drained, then
 * joined; joining first would wait until the call's time limit. The moments that matter are forced
 * by counting queued items and by promises, not by sleeping.
 */
#include "game/sdk/main_thread_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/core/main_thread_queue.h"
#include "game/sdk/sdk_registration.h"
#include "support/log_capture.h"

namespace game {
namespace {

// Waits for at least this many queued items. It has no time limit, so an item that never arrives
// hangs the test.
void WaitForPending(size_t count) {
    while (MainThread().PendingCount() < count) std::this_thread::yield();
}

// The queue and the dispatcher are shared by the whole process, so both are emptied and reset on
// either side of each test.
class MainThreadDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        // Runs off work an earlier test left behind before this thread claims the main role.
        MainThread().Drain();
        ASSERT_TRUE(MainThreadDispatcher::InitializeOnMainThread());
    }
    void TearDown() override {
        MainThread().Drain();
        ResetSdkForTests();
    }
    test_support::LogCapture log_;
};

// Each of 4 threads sends 300 events and then holds. With the snapshot call that makes 1201 queued
// items for the first Drain. The snapshot work releases the second 300 of each thread and stays
// until all 1200 are queued; they must wait for the second Drain, although they arrived during the
// first.
TEST_F(MainThreadDispatcherTest, FloodFromFourHostThreadsWhileMainThreadIsBlockedKeepsOrder) {
    constexpr int kThreads = 4;
    constexpr int kHalf = 300;
    const auto mainId = std::this_thread::get_id();
    // Touched only by queued work, so only on the main thread; ThreadSanitizer checks that.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::pair<int, int>> order;  // (thread, event); (-1, -1) is the snapshot call
    bool offMain = false;

    std::atomic<bool> secondHalf{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 2 * kHalf; ++i) {
                // Holds the thread after its first half until the snapshot work is running, so the
                // second half is certain to arrive during that call.
                if (i == kHalf) {
                    while (!secondHalf) std::this_thread::yield();
                }
                MainThreadDispatcher::Enqueue([&, t, i] {
                    offMain |= std::this_thread::get_id() != mainId;
                    seen[t].push_back(i);
                    order.emplace_back(t, i);
                });
            }
        });
    }
    bool cloudResult = false;
    std::thread cloud([&] {
        cloudResult = MainThreadDispatcher::TryEnqueueBlocking(
            [&] {
                offMain |= std::this_thread::get_id() != mainId;
                order.emplace_back(-1, -1);
                // The main thread is held inside the snapshot work while the host keeps sending.
                secondHalf = true;
                WaitForPending(kThreads * kHalf);
            },
            MainThreadDispatcher::MainThreadDispatchTimeoutMs);
    });
    // The first half of every thread and the blocking call are queued before the drain starts,
    // which makes the counts below exact.
    WaitForPending(kThreads * kHalf + 1);

    EXPECT_EQ(MainThread().Drain(), size_t(kThreads * kHalf + 1));
    // The caller returns only after its work has run, so it can be joined only after the drain,
    // and cloudResult may be read only after the join.
    cloud.join();
    EXPECT_TRUE(cloudResult);
    EXPECT_EQ(MainThread().Drain(), size_t(kThreads * kHalf));
    for (auto& h : hosts) h.join();

    EXPECT_FALSE(offMain);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(2 * kHalf)) << "thread " << t;
        for (int i = 0; i < 2 * kHalf; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
    // What arrived during the snapshot call is delivered after it returned.
    const auto call = std::find(order.begin(), order.end(), std::pair{-1, -1});
    ASSERT_NE(call, order.end());
    for (auto it = order.begin(); it != order.end(); ++it) {
        // Numbers from 300 up belong to the second half, so each must stand behind the snapshot's
        // mark.
        if (it->second >= kHalf) {
            EXPECT_GT(it, call) << "event " << it->second << " of thread " << it->first;
        }
    }
}

TEST_F(MainThreadDispatcherTest, TimedOutCallReturnsFalseAndItsWorkIsSkippedAfterTheCallerIsGone) {
    int ran = 0;
    bool result = true;
    // With a limit of 0 and nobody draining, the call is certain to give up. The join before the
    // drain makes sure it has returned by the time its queued item is reached.
    std::thread cloud([&] { result = MainThreadDispatcher::TryEnqueueBlocking([&] { ++ran; }, 0); });
    cloud.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(log_.Has("[PellumSDK] main-thread dispatch timed out after 0ms (the engine main loop is probably "
                         "paused); the queued work is discarded on resume"));

    // The caller's frame is gone; the stale wrapper must neither run the work nor touch freed state.
    EXPECT_EQ(MainThread().Drain(), 1u);
    EXPECT_EQ(ran, 0);
}

struct BlockingCase {
    const char* name;
    bool atDeadline;  // the main thread picks the work up exactly when the caller's wait runs out
    bool throws;
};

class BlockingOutcomeTest : public MainThreadDispatcherTest, public ::testing::WithParamInterface<BlockingCase> {};

// Covers the race where the wait has run out but the work has just begun. The caller must then
// wait for the work and report what really happened, not a timeout. Each outcome, a normal return
// and an exception, is tried both in time and at the deadline.
TEST_P(BlockingOutcomeTest, CallerGetsTheRealOutcome) {
    const BlockingCase c = GetParam();
    std::promise<void> deadline;
    std::promise<void> started;
    // A shared future can be copied, so the hook can hold its own by value.
    auto startedFuture = started.get_future().share();
    if (c.atDeadline) {
        // Runs on the calling thread when its wait is over. It tells the main thread to start
        // draining and holds the caller until the work has started, which fixes the order of
        // events for the race.
        MainThreadDispatcher::SetDeadlineHookForTests([&, startedFuture] {
            deadline.set_value();
            startedFuture.wait();
        });
    }
    int value = 0;
    std::atomic<int> outcome{-1};  // 0 false, 1 true, 2 dispatch error with the work's cause
    std::string cause;
    std::thread cloud([&] {
        try {
            const bool ok = MainThreadDispatcher::TryEnqueueBlocking(
                [&] {
                    started.set_value();
                    value = 42;
                    if (c.throws) throw std::runtime_error("provider broke");
                },
                c.atDeadline ? 0 : MainThreadDispatcher::MainThreadDispatchTimeoutMs);
            outcome = ok ? 1 : 0;
        } catch (const MainThreadDispatchError& e) {
            cause = e.CauseMessage();
            // A dispatch error with any other message gives 3, which no case accepts.
            outcome = std::string(e.what()) == "Vantor main-thread dispatch failed." ? 2 : 3;
        }
    });
    // At the deadline the drain may begin only after the caller's wait has ended; otherwise it is
    // enough that the item is queued.
    if (c.atDeadline) deadline.get_future().wait();
    else WaitForPending(1);
    EXPECT_EQ(MainThread().Drain(), 1u);
    cloud.join();

    EXPECT_EQ(value, 42);
    EXPECT_EQ(outcome, c.throws ? 2 : 1);
    if (c.throws) {
        EXPECT_EQ(cause, "provider broke");
    }
    // Even when the limit was passed, work that did run must not be logged as timed out.
    EXPECT_TRUE(log_.Find(true, 1, "[PellumSDK] main-thread dispatch timed out").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockingOutcomeTest,
                         ::testing::Values(BlockingCase{"InTime", false, false}, BlockingCase{"InTimeThrows", false, true},
                                           BlockingCase{"AtDeadline", true, false},
                                           BlockingCase{"AtDeadlineThrows", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// While the main thread is inside a host call it cannot drain, so waiting for it could only end in
// a timeout. The call fails with an error instead and, as the pending count shows, leaves nothing
// in the queue.
TEST_F(MainThreadDispatcherTest, BlockingCallDuringAHostCallIsRefusedAtOnce) {
    std::string what;
    std::string cause;
    {
        MainThreadDispatcher::HostCallScope hostCall;
        EXPECT_TRUE(MainThreadDispatcher::InHostCall());
        // The full limit: a refusal that waited would show as a ten-second test, not a pass.
        std::thread cloud([&] {
            try {
                MainThreadDispatcher::TryEnqueueBlocking([] {}, MainThreadDispatcher::MainThreadDispatchTimeoutMs);
            } catch (const MainThreadDispatchError& e) {
                what = e.what();
                cause = e.CauseMessage();
            }
        });
        cloud.join();
    }
    EXPECT_EQ(what, "Vantor main-thread dispatch failed.");
    EXPECT_EQ(cause, "main thread busy in host call");
    EXPECT_EQ(MainThread().PendingCount(), 0u);
    EXPECT_FALSE(MainThreadDispatcher::InHostCall());

    // A scope opened off the main thread is not the main thread being busy.
    std::thread other([] {
        MainThreadDispatcher::HostCallScope notMain;
        EXPECT_FALSE(MainThreadDispatcher::InHostCall());
    });
    other.join();
}

TEST_F(MainThreadDispatcherTest, MainThreadRunsInlineAndOtherThreadsCannotClaimIt) {
    int ran = 0;
    // A limit of 0 does no harm here: on the main thread the work runs directly, without queue or
    // wait.
    EXPECT_TRUE(MainThreadDispatcher::TryEnqueueBlocking([&] { ++ran; }, 0));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(MainThread().PendingCount(), 0u);
    // Inline, the work's own exception passes unchanged.
    EXPECT_THROW(MainThreadDispatcher::TryEnqueueBlocking([] { throw std::logic_error("mine"); }, 0),
                 std::logic_error);
    // Empty work counts as done.
    EXPECT_TRUE(MainThreadDispatcher::TryEnqueueBlocking(nullptr, 0));

    bool claimed = true;
    std::thread other([&] {
        claimed = MainThreadDispatcher::InitializeOnMainThread();
        MainThreadDispatcher::EnsureExists();
    });
    other.join();
    EXPECT_FALSE(claimed);
    EXPECT_TRUE(log_.Has("[PellumSDK] dispatcher initialization requires Vantor main thread."));
    EXPECT_TRUE(MainThreadDispatcher::IsMainThread());
}

TEST_F(MainThreadDispatcherTest, BeforeInitialisationWorkIsRefused) {
    // Undoes the claim made in SetUp, so no thread is the main thread.
    ResetSdkForTests();
    std::string error;
    ::testing::internal::CaptureStderr();
    std::thread cloud([&] {
        // Enqueue does not throw in this state; it writes to stderr and drops the work, while the
        // blocking form below throws.
        MainThreadDispatcher::Enqueue([] { ADD_FAILURE() << "ran without a main thread"; });
        try {
            MainThreadDispatcher::TryEnqueueBlocking([] {}, 0);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    });
    cloud.join();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "[PellumSDK] dispatcher is not initialized; initialize PellumSdkVantor on Vantor main thread "
                  "before callbacks.\n"),
              std::string::npos);
    EXPECT_EQ(error, "PellumSDK dispatcher is not initialized on Vantor main thread.");
    EXPECT_EQ(MainThread().PendingCount(), 0u);
}

// The exception is caught for each item by itself, so the third still runs. One thread queues all
// three and is joined before the drain, which fixes their order.
TEST_F(MainThreadDispatcherTest, QueuedWorkThatThrowsIsLoggedAndTheRestRuns) {
    std::vector<int> ran;
    std::thread host([&] {
        MainThreadDispatcher::Enqueue([&] { ran.push_back(1); });
        MainThreadDispatcher::Enqueue([] { throw std::runtime_error("handler broke"); });
        MainThreadDispatcher::Enqueue([&] { ran.push_back(3); });
    });
    host.join();
    MainThread().Drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_TRUE(log_.Has("[PellumSDK] dispatch error: handler broke"));
}

}  // namespace
}  // namespace game
