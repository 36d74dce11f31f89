#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue;

// Held while work runs on another thread whose outcome the main thread will take in (a request
// on the wire, a save being written). Headless frames pace themselves to real time while any is
// held, so that the work takes as many frames as it would on a device. Ends when destroyed or
// End()ed; hand over whatever the work produced (Post) before ending it, so that the frame that
// stops waiting also finds the result. Move-only; must not outlive its queue.
class [[nodiscard]] OutsideWork {
public:
    OutsideWork() = default;
    OutsideWork(OutsideWork&& other) noexcept : queue_(other.queue_) { other.queue_ = nullptr; }
    OutsideWork& operator=(OutsideWork&& other) noexcept;
    OutsideWork(const OutsideWork&) = delete;
    OutsideWork& operator=(const OutsideWork&) = delete;
    ~OutsideWork() { End(); }

    void End();
    bool Active() const { return queue_ != nullptr; }

private:
    friend class MainThreadQueue;
    explicit OutsideWork(MainThreadQueue* queue) : queue_(queue) {}
    MainThreadQueue* queue_ = nullptr;
};

// The one way other threads hand work to the main thread. Anything may Post from any thread;
// the frame loop drains the queue once per frame, at a fixed point before the frame's updates,
// so handed-over work runs where every other piece of game state lives and sees a whole frame.
class MainThreadQueue {
public:
    MainThreadQueue() = default;
    MainThreadQueue(const MainThreadQueue&) = delete;
    MainThreadQueue& operator=(const MainThreadQueue&) = delete;

    // The queue the frame loop drains. Never destroyed: a worker may still end its outside work
    // while the process exits.
    static MainThreadQueue& Main();

    // Any thread. Items run in the order they were posted (so in order per posting thread).
    void Post(std::function<void()> work);
    // As Post, but the item is skipped at the drain when its owner is gone by then: a thread
    // that reports back to an object must not decide whether that object still exists.
    void Post(std::weak_ptr<const void> owner, std::function<void()> work);

    // Main thread, once per frame. Runs what was posted before the call; what those items post
    // waits for the next drain, so a chain of hand-overs cannot hold a frame forever. An item
    // that throws is logged and the rest still run. Returns how many items it ran.
    size_t Drain();
    size_t PendingCount() const;

    // Any thread.
    OutsideWork BeginOutsideWork();
    size_t OutsideWorkCount() const;
    // Blocks until no outside work is outstanding or `limit` has passed, whichever is first;
    // true when none is outstanding. The headless frame loop calls it with its fixed step.
    bool WaitForOutsideWork(std::chrono::duration<double> limit);
    // Whether a thread is inside WaitForOutsideWork right now, so that a test's worker can
    // finish its work while the frame is known to be waiting for it.
    bool IsWaitedOn() const;

private:
    friend class OutsideWork;
    void EndOutsideWork();

    mutable std::mutex mutex_;
    std::condition_variable settled_;
    std::vector<std::function<void()>> items_;
    size_t outstanding_ = 0;
    size_t waiters_ = 0;
};

}  // namespace engine
