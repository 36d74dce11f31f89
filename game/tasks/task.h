#pragma once
#include <string>

#include "engine/core/event.h"

namespace game {

class MergeGrid;

// Something the task panel shows a card for: a client order or the placeholder.
class ITask {
public:
    virtual ~ITask() = default;
    virtual const std::string& TaskId() const = 0;
    virtual bool IsComplete() const = 0;
    // After the task's progress changed.
    engine::Event<> OnProgressChanged;
};

// A task that follows what lies on the board.
class IFieldAwareTask : public ITask {
public:
    virtual void OnFieldChanged(MergeGrid& grid) = 0;
};

}  // namespace game
