#include "game/platform/pool_init_module.h"

#include <algorithm>

#include "engine/ui/particles.h"

namespace game {

engine::Routine PoolInitModule::InitAsync(engine::Node* /*owner*/) {
    auto& particles = engine::ui::Particles::Instance();
    particles.SetCapacity(static_cast<size_t>(std::max(0, particleCapacity)));
    particles.Prewarm(static_cast<size_t>(std::max(0, particlePrewarm)));
    co_return;
}

void PoolInitModule::Unload() { engine::ui::Particles::Instance().Clear(); }

}  // namespace game
