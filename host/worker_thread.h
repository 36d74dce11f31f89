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
    // Drops what is still queued and joins. Called on the thread itself (a task that ends its
    // owner) it cannot join: the thread is let go and ends as soon as that task returns.
    void Stop();
    bool IsCurrent() const;

private:
    // Shared with the running thread, so that a thread let go by Stop() outlives its owner safely.
    struct State {
        std::string name;
        std::shared_ptr<engine::Clock> clock;
        std::mutex mutex;
        std::condition_variable wake;
        // Keyed by (due time, sequence): equal due times keep the order they were posted in.
        std::map<std::pair<double, uint64_t>, std::function<void()>> tasks;
        uint64_t sequence = 0;
        bool stopping = false;
    };
    static void Run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    mutable std::mutex threadMutex_;
    std::thread thread_;
    std::thread::id id_;
};

}  // namespace host
