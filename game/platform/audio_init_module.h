#pragma once
#include <string>

#include "engine/core/event.h"
#include "game/core/init_module.h"

namespace game {

// Starts the audio player with the volumes of the save container "audio" and keeps that
// container up to date whenever a volume changes.
class AudioInitModule : public InitModule {
public:
    static constexpr const char* kSaveKey = "audio";

    // Headless runs never open a device, whatever this says.
    bool openDevice = true;

    std::string ModuleName() const override { return "Audio"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    engine::Subscription subscription_;
};

}  // namespace game
