/*
 * Takes a task from its start to a single completion; a start that throws counts as a failed
 * completion.
 */
#include "game/core/loading_task.h"

#include <exception>

#include "engine/core/log.h"

namespace game {

void LoadingTask::Activate() {
    isActive_ = true;
    try {
        OnTaskActivated();
    } catch (const std::exception& e) {
        engine::PlatformLog::Error(std::string("[Loading]: Loading task failed to start: ") + e.what());
        // A task that finished before it threw keeps the status it already has.
        if (!isFinished_) CompleteTask(CompleteStatus::Failed);
    } catch (...) {
        engine::PlatformLog::Error("[Loading]: Loading task failed to start.");
        if (!isFinished_) CompleteTask(CompleteStatus::Failed);
    }
}

void LoadingTask::CompleteTask(CompleteStatus status) {
    if (isFinished_) return;
    status_ = status;
    // Set before the listeners run, so a listener that completes the task again changes nothing.
    isFinished_ = true;
    OnTaskCompleted.Invoke(status);
}

}  // namespace game
