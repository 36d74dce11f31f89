// The main-thread queue: how other threads hand work over, when it runs, and how outstanding
// outside work holds a headless frame. The suite also runs under ThreadSanitizer.
#include "engine/core/main_thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/headless_app.h"
#include "support/log_capture.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Several threads post while the main thread keeps draining, as frames would.
TEST(MainThreadQueueTest, EveryPostedItemRunsOnceInOrderPerThreadOnTheDrainingThread) {
    MainThreadQueue queue;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    const std::thread::id main = std::this_thread::get_id();
    std::vector<std::vector<int>> ran(kThreads);  // touched by the items only, on this thread
    int offMain = 0;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                queue.Post([&, t, i] {
                    ran[t].push_back(i);
                    if (std::this_thread::get_id() != main) ++offMain;
                });
            finished.fetch_add(1);
        });
    }
    size_t drained = 0;
    while (finished.load() < kThreads) drained += queue.Drain();
    for (auto& th : threads) th.join();
    drained += queue.Drain();

    EXPECT_EQ(drained, static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(queue.Drain(), 0u);
    EXPECT_EQ(offMain, 0);
    std::vector<int> expected(kPerThread);
    for (int i = 0; i < kPerThread; ++i) expected[i] = i;
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ran[t], expected) << "thread " << t;
}

TEST(MainThreadQueueTest, WhatADrainPostsWaitsForTheNextAndAFailingItemStopsNothing) {
    test_support::LogCapture log;
    MainThreadQueue queue;
    std::vector<std::string> ran;
    queue.Post([&] {
        ran.push_back("first");
        queue.Post([&] { ran.push_back("posted by first"); });
    });
    queue.Post([] { throw std::runtime_error("disk gone"); });
    queue.Post([&] { ran.push_back("second"); });

    EXPECT_EQ(queue.Drain(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(log.PlatformErrors(), std::vector<std::string>{"Work handed to the main thread failed: disk gone"});
    EXPECT_EQ(queue.PendingCount(), 1u);
    EXPECT_EQ(queue.Drain(), 1u);
    EXPECT_EQ(ran.back(), "posted by first");
}

TEST(MainThreadQueueTest, AnItemForAnOwnerThatIsGoneByTheDrainIsSkipped) {
    MainThreadQueue queue;
    auto kept = std::make_shared<int>(0);
    auto gone = std::make_shared<int>(0);
    std::vector<std::string> ran;
    queue.Post(kept, [&] { ran.push_back("kept"); });
    queue.Post(gone, [&] { ran.push_back("gone"); });
    gone.reset();
    queue.Drain();
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

TEST(MainThreadQueueTest, OutsideWorkCountsUntilItsTokenEndsWhereverTheTokenWent) {
    MainThreadQueue queue;
    OutsideWork a = queue.BeginOutsideWork();
    OutsideWork b = queue.BeginOutsideWork();
    EXPECT_EQ(queue.OutsideWorkCount(), 2u);
    EXPECT_FALSE(queue.WaitForOutsideWork(0s));  // no wait without a limit, and says so

    OutsideWork moved = std::move(a);
    EXPECT_FALSE(a.Active());
    EXPECT_EQ(queue.OutsideWorkCount(), 2u);
    moved = std::move(b);  // the token it held ends
    EXPECT_EQ(queue.OutsideWorkCount(), 1u);
    std::thread worker([w = std::move(moved)]() mutable { w.End(); });
    EXPECT_TRUE(queue.WaitForOutsideWork(60s));
    worker.join();
    EXPECT_EQ(queue.OutsideWorkCount(), 0u);
}

// The step is far longer than the work, so only the end of the work can end the frame's wait.
TEST(MainThreadQueueFrameTest, AHeadlessFrameWaitsForOutsideWorkAndTakesInWhatItHandedOver) {
    test_support::HeadlessApp app({.fixedStep = 600});
    MainThreadQueue& queue = MainThreadQueue::Main();
    ASSERT_EQ(queue.OutsideWorkCount(), 0u);
    std::vector<std::string> ran;
    std::atomic<bool> frameOver{false};
    std::thread worker([&, work = queue.BeginOutsideWork()]() mutable {
        // Finishes while the frame is waiting for it; a frame that does not wait is over first.
        while (!queue.IsWaitedOn() && !frameOver.load()) std::this_thread::yield();
        queue.Post([&] { ran.push_back("result"); });
        work.End();
    });
    app.RunFrames(1);
    frameOver = true;
    worker.join();
    EXPECT_EQ(ran, std::vector<std::string>{"result"});
    EXPECT_EQ(queue.OutsideWorkCount(), 0u);
    queue.Drain();  // had the frame not waited, the item would still point at this test's locals
}

}  // namespace
}  // namespace engine
