/*
 * Runs posted tasks one at a time on a dedicated thread, taking them from a map sorted by due time
 * and then by posting order. Posting inserts under the state mutex and notifies; the loop sleeps
 * until the earliest entry is due and runs it with that mutex released, so a task may itself post
 * or stop. Stopping is final: later posts are refused and a later start does nothing.
 */
#include "host/worker_thread.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "engine/core/log.h"
#include "game/sdk/sdk_diagnostics.h"

namespace host {

WorkerThread::WorkerThread(std::string name, std::shared_ptr<engine::Clock> clock)
    : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->clock = std::move(clock);
}

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Start() {
    std::lock_guard guard(threadMutex_);
    {
        std::lock_guard lock(state_->mutex);
        if (thread_.joinable() || state_->stopping) return;
    }
    thread_ = std::thread(&WorkerThread::Run, state_);
    // Set while threadMutex_ is still held, so a first task that calls IsCurrent() waits for the
    // id instead of reading an empty one.
    id_ = thread_.get_id();
}

bool WorkerThread::Post(std::function<void()> task) { return PostAfter(0, std::move(task)); }

bool WorkerThread::PostAfter(double seconds, std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return false;
        // Immediate tasks are due "before any time" so they never wait behind a timed one.
        const double due = seconds <= 0 ? -1.0 : state_->clock->RealSeconds() + seconds;
        // The sequence number breaks ties: two immediate posts become (-1, 0) and (-1, 1) and run
        // in that order.
        state_->tasks.emplace(std::make_pair(due, state_->sequence++), std::move(task));
    }
    state_->wake.notify_all();
    return true;
}

void WorkerThread::Wake() { state_->wake.notify_all(); }

void WorkerThread::Stop() {
    std::map<std::pair<double, uint64_t>, std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    dropped.clear();  // outside the lock: a dropped task's captures may post or wait
    std::thread joinable;
    {
        std::lock_guard guard(threadMutex_);
        if (!thread_.joinable()) return;
        if (std::this_thread::get_id() == id_) {
            thread_.detach();
            return;
        }
        // Moved out so that the join happens without threadMutex_; a task still running may call
        // IsCurrent(), which needs that mutex.
        joinable = std::move(thread_);
    }
    joinable.join();
}

bool WorkerThread::IsCurrent() const {
    std::lock_guard guard(threadMutex_);
    return std::this_thread::get_id() == id_;
}

void WorkerThread::Run(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        if (state->tasks.empty()) {
            state->wake.wait(lock);
            continue;
        }
        auto first = state->tasks.begin();
        const double now = state->clock->RealSeconds();
        if (first->first.first > now) {
            // A manual clock does not move while we sleep; Wake() brings us back after it did.
            const double wait = std::min(first->first.first - now, 1.0);
            // A task due in 5 s is waited for in slices of at most 1 s, and the map is read afresh
            // after each, since an earlier task may have come in.
            state->wake.wait_for(lock, std::chrono::duration<double>(wait));
            continue;
        }
        auto task = std::move(first->second);
        state->tasks.erase(first);
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            engine::PlatformLog::Error("[host] " + state->name + " thread: a task failed: " +
                                       game::SdkDiagnostics::TypeName(e));
        } catch (...) {
            engine::PlatformLog::Error("[host] " + state->name + " thread: a task failed");
        }
        task = nullptr;  // captured state goes away on this thread, outside the lock
        lock.lock();
    }
}

}  // namespace host
