/*
 * Finds SDK behaviors on its node, follows their tasks and notifies the behaviors once when the
 * tasks are done.
 */
#pragma once
#include <vector>

#include "engine/core/node.h"
#include "game/core/sdk_behavior.h"

namespace game {

class SDKInitializer : public engine::Component {
public:
    std::vector<SDKBehavior*> behaviors;
    std::vector<ISDKTaskBehavior*> tasksBehaviors;
    bool isCompleted = false;

    void Init();
    void OnTasksCompleted();

private:
    engine::Routine TaskCheckRoutine();
};

}  // namespace game
