#pragma once
#include <string>

#include "game/core/init_module.h"

namespace game {

// Starts the object pools of the presentation services: hands the particle system the game's
// bursts (particlesFile in the assets) and makes bursts ahead of time so that the first merge does
// not build nodes mid-frame. A burst file that does not read stops the start like every packaged
// file; meanwhile every key plays the particle system's plain burst.
class PoolInitModule : public InitModule {
public:
    int particlePrewarm = 4;    // idle bursts made at start
    int particleCapacity = 32;  // most idle bursts kept
    std::string particlesFile = "config/particles.json";

    std::string ModuleName() const override { return "Object Pool"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;
};

}  // namespace game
