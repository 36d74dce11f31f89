#pragma once
// One named host thread with its own first-in-first-out queue and timed tasks. Timed tasks are
// due on the host's clock, so a test that moves a manual clock only has to Wake() the thread to
// let them run; with the system clock the thread sleeps until the next one is due.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "engine/core/time.h"

namespace host {

class WorkerThread {
public:
    WorkerThread(std::string name, std::shared_ptr<engine::Clock> clock);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Start();
    // False once the thread is stopping: the task is dropped.
    bool Post(std::function<void()> task);
    bool PostAfter(double seconds, std::function<void()> task);
    // The clock may have moved: look at the timed tasks again.
    void Wake();
    // Drops what is still queued and joins. Called on the thread itself it only stops the loop
    // (a thread cannot join itself); the owner's later Stop() joins.
    void Stop();
    bool IsCurrent() const;
    bool Stopping() const;

private:
    void Run();

    const std::string name_;
    const std::shared_ptr<engine::Clock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Keyed by (due time, sequence): equal due times keep the order they were posted in.
    std::map<std::pair<double, uint64_t>, std::function<void()>> tasks_;
    uint64_t sequence_ = 0;
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;
    std::thread::id id_;
};

}  // namespace host
