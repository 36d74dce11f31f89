#pragma once
#include <string>

#include "engine/core/event.h"
#include "game/core/init_module.h"

namespace game {

// Starts the audio player with the game's tones (tonesFile in the assets) and the volumes of the
// save container "audio", and keeps that container up to date whenever a volume changes. A tone
// file that does not read stops the start like every packaged file; the player still starts, so
// that every sound is the default click meanwhile.
class AudioInitModule : public InitModule {
public:
    static constexpr const char* kSaveKey = "audio";

    std::string tonesFile = "config/audio.json";

    // Headless runs never open a device, whatever this says.
    bool openDevice = true;

    std::string ModuleName() const override { return "Audio"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    engine::Subscription subscription_;
};

}  // namespace game
