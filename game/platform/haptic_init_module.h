#pragma once
#include <string>

#include "engine/core/event.h"
#include "game/core/init_module.h"

namespace game {

// Starts haptic feedback with the switch of the save container "haptic" and writes the switch
// back whenever it changes.
class HapticInitModule : public InitModule {
public:
    static constexpr const char* kSaveKey = "haptic";

    std::string ModuleName() const override { return "Haptics"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    engine::Subscription subscription_;
};

}  // namespace game
