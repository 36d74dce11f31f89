#pragma once
#include "engine/core/event.h"

namespace game {

enum class CompleteStatus { Skipped = 0, Completed = 1, Failed = 2 };

// A piece of work the loading screen waits for after the modules (registered by SDK behaviours).
class LoadingTask {
public:
    virtual ~LoadingTask() = default;
    bool IsActive() const { return isActive_; }
    bool IsFinished() const { return isFinished_; }
    CompleteStatus Status() const { return status_; }
    engine::Event<CompleteStatus> OnTaskCompleted;

    void Activate();
    void CompleteTask(CompleteStatus status);

protected:
    virtual void OnTaskActivated() = 0;

private:
    bool isActive_ = false;
    bool isFinished_ = false;
    CompleteStatus status_ = CompleteStatus::Skipped;
};

}  // namespace game
