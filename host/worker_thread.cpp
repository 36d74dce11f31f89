#include "host/worker_thread.h"

#include <chrono>
#include <exception>
#include <vector>

#include "engine/core/log.h"
#include "game/sdk/sdk_diagnostics.h"

namespace host {

WorkerThread::WorkerThread(std::string name, std::shared_ptr<engine::Clock> clock)
    : name_(std::move(name)), clock_(std::move(clock)) {}

WorkerThread::~WorkerThread() { Stop(); }

void WorkerThread::Start() {
    std::lock_guard lock(mutex_);
    if (started_ || stopping_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
    id_ = thread_.get_id();
}

bool WorkerThread::Post(std::function<void()> task) { return PostAfter(0, std::move(task)); }

bool WorkerThread::PostAfter(double seconds, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // Immediate tasks are due "now or earlier" so they never wait behind a timed one.
        const double due = seconds <= 0 ? -1.0 : clock_->RealSeconds() + seconds;
        tasks_.emplace(std::make_pair(due, sequence_++), std::move(task));
    }
    wake_.notify_all();
    return true;
}

void WorkerThread::Wake() { wake_.notify_all(); }

void WorkerThread::Stop() {
    std::thread joinable;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
        if (thread_.joinable() && std::this_thread::get_id() != id_) joinable = std::move(thread_);
    }
    wake_.notify_all();
    if (joinable.joinable()) joinable.join();
}

bool WorkerThread::IsCurrent() const {
    std::lock_guard lock(mutex_);
    return started_ && std::this_thread::get_id() == id_;
}

bool WorkerThread::Stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void WorkerThread::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = tasks_.begin();
        const double now = clock_->RealSeconds();
        if (first->first.first > now) {
            // A manual clock does not move while we sleep; Wake() brings us back after it did.
            const double wait = std::min(first->first.first - now, 1.0);
            wake_.wait_for(lock, std::chrono::duration<double>(wait));
            continue;
        }
        auto task = std::move(first->second);
        tasks_.erase(first);
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            engine::PlatformLog::Error("[host] " + name_ + " thread: a task failed: " + game::SdkDiagnostics::TypeName(e));
        } catch (...) {
            engine::PlatformLog::Error("[host] " + name_ + " thread: a task failed");
        }
        task = nullptr;  // captured state goes away on this thread, outside the lock
        lock.lock();
    }
}

}  // namespace host
