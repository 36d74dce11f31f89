/*
 * Runs queued entries in batches, lowest priority number first. Enqueue hands over to TryRunNext,
 * which takes the entries sharing the lowest number, starts each on a timer and keeps isBusy set
 * until they have reported done; the last report starts the next batch. Timers and done callbacks
 * can outlive the queue, so they hold a shared alive flag and test it before touching the queue.
 */
#include "game/ui/ui_queue_controller.h"

#include <algorithm>

#include "engine/tween/tween_manager.h"

namespace game {

namespace {
// A zero delay still needs game time to move once: the first frame that runs game time.
constexpr float kSmallestGameTime = 1e-6f;
}  // namespace

UIQueueController::UIQueueController() { instance = this; }

UIQueueController::~UIQueueController() {
    *alive_ = false;
    // A newer queue may have taken the slot, and it must stay reachable.
    if (instance == this) instance = nullptr;
}

void UIQueueController::Enqueue(int priority, std::function<void(Done)> execute, float delay) {
    if (!instance) return;
    instance->pending.push_back({priority, delay, std::move(execute)});
    instance->TryRunNext();
}

void UIQueueController::Unload() {
    if (instance == this) instance = nullptr;
    pending.clear();
    isBusy = false;
    *alive_ = false;
    // Callbacks already handed out hold the old flag, now false, and do nothing; this is also why
    // isBusy is reset by hand above.
    alive_ = std::make_shared<bool>(true);
}

void UIQueueController::TryRunNext() {
    // A running batch is not interrupted: an entry of priority -100 queued during a batch of
    // priority 0 waits for that batch to end.
    if (isBusy || pending.empty()) return;
    int best = pending.front().Priority;
    for (auto& e : pending) best = std::min(best, e.Priority);
    std::vector<QueueEntry> batch;
    // Walks backwards so that erasing does not shift the indexes still to be visited. With
    // priorities 5, 0, 0 both zeros move to the batch and 5 stays pending.
    for (size_t i = pending.size(); i-- > 0;) {
        if (pending[i].Priority != best) continue;
        batch.push_back(std::move(pending[i]));
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    isBusy = true;
    // One counter serves the whole batch, so each entry must call done exactly once; a second call
    // would count for another entry.
    auto remaining = std::make_shared<int>(static_cast<int>(batch.size()));
    auto alive = alive_;
    Done done = [this, remaining, alive] {
        if (!*alive || *remaining <= 0) return;
        if (--*remaining == 0) {
            // Must be cleared first, or TryRunNext would return at once.
            isBusy = false;
            TryRunNext();
        }
    };
    for (auto& entry : batch) {
        // Every entry waits on a game-time timer, a zero delay included: nothing starts inside
        // Enqueue (under its producer's feet) or while game time stands still (a pause popup).
        const float delay = std::max(entry.Delay, kSmallestGameTime);
        engine::tween::TweenManager::Instance().DelayedCall(
            delay, [execute = std::move(entry.Execute), done, alive] {
                if (!*alive) return;
                if (execute) execute(done);
                else done();
            });
    }
}

void UIQueueTail::WaitForIdle(std::function<void()> onReady) {
    engine::tween::TweenManager::Instance().DelayedCall(
        0,
        [onReady = std::move(onReady)] {
            // Enqueue drops the entry when there is no queue, and onReady is then not called.
            UIQueueController::Enqueue(
                UIQueueTail::Priority,
                [onReady](UIQueueController::Done done) {
                    // Entries that onReady queues stay pending until done is called.
                    if (onReady) onReady();
                    done();
                },
                0);
        },
        true);
}

engine::Routine UIQueueInitModule::InitAsync(engine::Node*) {
    controller_ = std::make_unique<UIQueueController>();
    co_return;
}

void UIQueueInitModule::Unload() {
    if (controller_) controller_->Unload();
    controller_.reset();
}

}  // namespace game
