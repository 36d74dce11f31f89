#pragma once
#include "engine/core/node.h"
#include "game/core/loading_task.h"

namespace game {

class SDKInitializer;

// Behaviours of the SDK object: initialised after the modules, told once consent is available.
// Subsystems provide them (the cloud save, later the host services); the start-up runs them.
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

}  // namespace game
