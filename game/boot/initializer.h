#pragma once
#include <memory>

#include "engine/core/node.h"
#include "game/boot/consent_data.h"
#include "game/boot/project_init_settings.h"
#include "game/boot/sdk_initializer.h"

namespace engine::ui {
class EventSystem;
}

namespace game {

// The start-up object: pre-initialisation, the module list, the SDK behaviours, and unloading
// when it is destroyed. It survives every scene change.
class Initializer : public engine::Component {
public:
    ProjectInitSettings* initSettings = nullptr;
    SDKInitializer* sdkInitializer = nullptr;
    engine::ui::EventSystem* eventSystem = nullptr;
    std::unique_ptr<ConsentData> consentData;
    static inline bool isInitialized = false;

    void Init();
    engine::Routine InitModulesAsync();
    void InitModules();
    void InitSDKs();
    void OnDestroy() override;
};

}  // namespace game
