/*
 * Carries work from other threads to the main thread and counts the work still running elsewhere.
 * Post appends under the mutex and Drain runs the batch; separately, BeginOutsideWork raises a
 * count that the returned OutsideWork lowers when it ends, and the drop to zero wakes
 * WaitForOutsideWork.
 */
#include "engine/core/main_thread_queue.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/log.h"

namespace engine {

OutsideWork& OutsideWork::operator=(OutsideWork&& other) noexcept {
    if (this != &other) {
        // The claim held so far ends first; overwriting queue_ without this would leave its count
        // raised for good.
        End();
        queue_ = other.queue_;
        other.queue_ = nullptr;
    }
    return *this;
}

void OutsideWork::End() {
    if (!queue_) return;
    MainThreadQueue* queue = queue_;
    // Cleared before the call, so a repeated End, or the destructor after it, does not lower the
    // count twice.
    queue_ = nullptr;
    queue->EndOutsideWork();
}

MainThreadQueue& MainThreadQueue::Main() {
    static MainThreadQueue* queue = new MainThreadQueue();
    return *queue;
}

void MainThreadQueue::Post(std::function<void()> work) {
    if (!work) return;
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(work));
}

void MainThreadQueue::Post(std::weak_ptr<const void> owner, std::function<void()> work) {
    if (!work) return;
    // The check runs at the drain, not here. A skipped item still counts in Drain's result, and an
    // empty owner counts as expired.
    Post([owner = std::move(owner), work = std::move(work)] {
        if (!owner.expired()) work();
    });
}

size_t MainThreadQueue::Drain() {
    std::vector<std::function<void()>> items;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole batch lets the items run without the mutex, so they can Post themselves
        // without deadlocking.
        items.swap(items_);
    }
    for (auto& item : items) {
        try {
            item();
        } catch (const std::exception& e) {
            PlatformLog::Error(std::string("Work handed to the main thread failed: ") + e.what());
        } catch (...) {
            PlatformLog::Error("Work handed to the main thread failed.");
        }
    }
    return items.size();
}

size_t MainThreadQueue::PendingCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

OutsideWork MainThreadQueue::BeginOutsideWork() {
    std::lock_guard lock(mutex_);
    ++outstanding_;
    return OutsideWork(this);
}

void MainThreadQueue::EndOutsideWork() {
    std::lock_guard lock(mutex_);
    if (outstanding_ > 0 && --outstanding_ == 0) settled_.notify_all();
}

size_t MainThreadQueue::OutsideWorkCount() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

bool MainThreadQueue::WaitForOutsideWork(std::chrono::duration<double> limit) {
    std::unique_lock lock(mutex_);
    if (outstanding_ == 0) return true;
    // Not a number or not positive: no wait. A day bounds the conversion to the clock's ticks.
    if (!(limit.count() > 0)) return false;
    const auto bounded = std::min(limit, std::chrono::duration<double>(86'400.0));
    ++waiters_;
    settled_.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(bounded),
                      [&] { return outstanding_ == 0; });
    --waiters_;
    return outstanding_ == 0;
}

bool MainThreadQueue::IsWaitedOn() const {
    std::lock_guard lock(mutex_);
    return waiters_ > 0;
}

}  // namespace engine
