#include "game/sdk/main_thread_dispatcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/core/log.h"
#include "game/core/main_thread_queue.h"
#include "game/sdk/sdk_redact.h"

namespace game {

namespace {

std::atomic<std::thread::id> g_mainThread{std::thread::id{}};
// The frame loop's drain runs the work; this says the game has told us which thread that is.
std::atomic<bool> g_driverReady{false};
std::atomic<int> g_hostCallDepth{0};
std::atomic<int> g_blockingTimeoutMs{MainThreadDispatcher::MainThreadDispatchTimeoutMs};

std::mutex g_hookMutex;
std::function<void()> g_deadlineHook;

std::string MessageOf(const std::exception_ptr& error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "";
    }
}

// Shared by the waiting thread and the queued wrapper: whichever outlives the other keeps it
// alive, so a wrapper that runs after its caller gave up writes into memory that still exists.
// The phase moves once, by compare-and-swap, out of Pending: to Running by the main thread or to
// Canceled by the caller. Exactly one side wins, so a time-out never races a started work.
struct BlockingCall {
    enum Phase : int { Pending = 0, Running = 1, Canceled = 2 };
    std::atomic<int> phase{Pending};
    std::mutex mutex;
    std::condition_variable signal;
    bool done = false;
    std::exception_ptr error;

    void Finish(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex);
            error = std::move(failure);
            done = true;
        }
        signal.notify_all();
    }
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return signal.wait_for(lock, limit, [&] { return done; });
    }
    void Wait() {
        std::unique_lock lock(mutex);
        signal.wait(lock, [&] { return done; });
    }
};

bool Ready() {
    return g_driverReady.load(std::memory_order_acquire) &&
           g_mainThread.load(std::memory_order_acquire) != std::thread::id{};
}

}  // namespace

MainThreadDispatchError::MainThreadDispatchError(std::exception_ptr cause)
    : std::runtime_error("Vantor main-thread dispatch failed."), cause_(std::move(cause)) {}

std::string MainThreadDispatchError::CauseMessage() const { return MessageOf(cause_); }

bool MainThreadDispatcher::InitializeOnMainThread() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (!g_mainThread.compare_exchange_strong(expected, self, std::memory_order_acq_rel) && expected != self) {
        return false;
    }
    g_driverReady.store(true, std::memory_order_release);
    return true;
}

void MainThreadDispatcher::EnsureExists() {
    if (!InitializeOnMainThread()) {
        engine::PlatformLog::Error("[PellumSDK] dispatcher initialization requires Vantor main thread.");
    }
}

bool MainThreadDispatcher::IsMainThread() {
    return g_mainThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void MainThreadDispatcher::Enqueue(std::function<void()> action) {
    if (!action) return;
    if (!Ready()) {
        std::cerr << "[PellumSDK] dispatcher is not initialized; initialize PellumSdkVantor on Vantor main thread "
                     "before callbacks."
                  << std::endl;
        return;
    }
    MainThread().Post([action = std::move(action)] {
        try {
            action();
        } catch (const std::exception& e) {
            engine::PlatformLog::Error("[PellumSDK] dispatch error: " + SdkRedact::Redact(e.what()));
        } catch (...) {
            engine::PlatformLog::Error("[PellumSDK] dispatch error: unknown exception");
        }
    });
}

bool MainThreadDispatcher::TryEnqueueBlocking(std::function<void()> action, int timeoutMilliseconds) {
    if (!action) return true;
    if (IsMainThread()) {
        action();
        return true;
    }
    if (!Ready()) throw std::runtime_error("PellumSDK dispatcher is not initialized on Vantor main thread.");
    if (InHostCall()) {
        throw MainThreadDispatchError(std::make_exception_ptr(std::runtime_error("main thread busy in host call")));
    }

    auto call = std::make_shared<BlockingCall>();
    MainThread().Post([call, action = std::move(action)] {
        int expected = BlockingCall::Pending;
        if (!call->phase.compare_exchange_strong(expected, BlockingCall::Running, std::memory_order_acq_rel)) {
            call->Finish(nullptr);
            return;
        }
        std::exception_ptr failure;
        try {
            action();
        } catch (...) {
            failure = std::current_exception();
        }
        call->Finish(std::move(failure));
    });

    const int limit = std::max(0, timeoutMilliseconds);
    if (!call->WaitFor(std::chrono::milliseconds(limit))) {
        std::function<void()> hook;
        {
            std::lock_guard lock(g_hookMutex);
            hook = g_deadlineHook;
        }
        if (hook) hook();
        int expected = BlockingCall::Pending;
        if (call->phase.compare_exchange_strong(expected, BlockingCall::Canceled, std::memory_order_acq_rel)) {
            engine::PlatformLog::Warning("[PellumSDK] main-thread dispatch timed out after " + std::to_string(limit) +
                                         "ms (the engine main loop is probably paused); the queued work is discarded "
                                         "on resume");
            return false;
        }
        // The main thread took the work at the deadline: its outcome is the answer, not a time-out
        // that would make the host retry work that has already happened.
        call->Wait();
    }
    // Taken out, not copied: the exception must end on this thread. Were the main thread's copy
    // the last, it would free the exception while this thread may still be reading its message.
    std::exception_ptr failure;
    {
        std::lock_guard lock(call->mutex);
        failure = std::move(call->error);
    }
    if (failure) throw MainThreadDispatchError(failure);
    return true;
}

void MainThreadDispatcher::EnqueueBlocking(std::function<void()> action) {
    (void)TryEnqueueBlocking(std::move(action), BlockingTimeoutMs());
}

int MainThreadDispatcher::BlockingTimeoutMs() { return g_blockingTimeoutMs.load(std::memory_order_relaxed); }

MainThreadDispatcher::HostCallScope::HostCallScope() : counted_(IsMainThread()) {
    if (counted_) g_hostCallDepth.fetch_add(1, std::memory_order_acq_rel);
}

MainThreadDispatcher::HostCallScope::~HostCallScope() {
    if (counted_) g_hostCallDepth.fetch_sub(1, std::memory_order_acq_rel);
}

bool MainThreadDispatcher::InHostCall() { return g_hostCallDepth.load(std::memory_order_acquire) > 0; }

void MainThreadDispatcher::ResetForTests() {
    g_driverReady.store(false, std::memory_order_release);
    g_mainThread.store(std::thread::id{}, std::memory_order_release);
    g_hostCallDepth.store(0, std::memory_order_release);
    g_blockingTimeoutMs.store(MainThreadDispatchTimeoutMs, std::memory_order_relaxed);
    std::lock_guard lock(g_hookMutex);
    g_deadlineHook = nullptr;
}

void MainThreadDispatcher::SetBlockingTimeoutMsForTests(int timeoutMilliseconds) {
    g_blockingTimeoutMs.store(timeoutMilliseconds, std::memory_order_relaxed);
}

void MainThreadDispatcher::SetDeadlineHookForTests(std::function<void()> hook) {
    std::lock_guard lock(g_hookMutex);
    g_deadlineHook = std::move(hook);
}

}  // namespace game
