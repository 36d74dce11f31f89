/*
 * Runs queued work on a fixed set of threads that share one mutex-guarded queue. Submit wakes one
 * worker, and the last item to finish wakes those in WaitIdle.
 */
#include "engine/core/worker_pool.h"

#include <exception>

#include "engine/core/log.h"

namespace engine {

WorkerPool::WorkerPool(size_t threads) {
    if (threads == 0) threads = 1;
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a worker about to sleep cannot miss the change.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

// Must not be called from work on this same pool: that item counts as running and would wait for
// itself.
void WorkerPool::WaitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

size_t WorkerPool::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + running_;
}

void WorkerPool::Run() {
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and everything queued has been taken
            work = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the same lock as the pop, so WaitIdle never sees an empty queue while
            // an item is between the two.
            ++running_;
        }
        // An exception leaving a thread's function would end the whole process, and it would also
        // skip the decrement below.
        try {
            work();
        } catch (const std::exception& e) {
            PlatformLog::Error(std::string("Background work failed: ") + e.what());
        } catch (...) {
            PlatformLog::Error("Background work failed.");
        }
        {
            std::lock_guard lock(mutex_);
            --running_;
            if (queue_.empty() && running_ == 0) idle_.notify_all();
        }
    }
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool pool(2);
    return pool;
}

}  // namespace engine
