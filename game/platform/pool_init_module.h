#pragma once
#include <string>

#include "game/core/init_module.h"

namespace game {

// Starts the object pools of the presentation services: the particle bursts are made ahead of
// time so that the first merge does not build nodes mid-frame.
class PoolInitModule : public InitModule {
public:
    int particlePrewarm = 4;    // idle bursts made at start
    int particleCapacity = 32;  // most idle bursts kept

    std::string ModuleName() const override { return "Object Pool"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;
};

}  // namespace game
