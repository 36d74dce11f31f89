#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

// A small fixed pool of worker threads for work that must not block a frame (disk writes).
class WorkerPool {
public:
    explicit WorkerPool(size_t threads = 2);
    ~WorkerPool();  // finishes queued work, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Submit(std::function<void()> work);
    // Blocks until every queued and running item has finished.
    void WaitIdle();
    size_t Pending() const;

    // The pool shared by the game's background writes.
    static WorkerPool& Shared();

private:
    void Run();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace engine
