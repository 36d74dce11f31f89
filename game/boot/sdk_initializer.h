#pragma once
#include <vector>

#include "engine/core/node.h"
#include "game/boot/loading_task.h"

namespace game {

class SDKInitializer;

// Behaviours of the SDK object: initialised after the modules, told once consent is available.
class SDKBehavior : public engine::Component {
public:
    virtual void Init() {}
    virtual void OnUserConsentReceived() = 0;
};

// A behaviour that holds consent back until its loading task is finished.
class ISDKTaskBehavior {
public:
    virtual ~ISDKTaskBehavior() = default;
    virtual LoadingTask* Task() = 0;
    virtual void Init(SDKInitializer* initializer) = 0;
};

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
