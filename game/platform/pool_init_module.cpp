/*
 * Loads the particle presets into the particle system and builds idle bursts ahead of use; Unload
 * clears that system again.
 */
#include "game/platform/pool_init_module.h"

#include <algorithm>

#include "engine/core/paths.h"
#include "engine/ui/particles.h"
#include "game/core/content_errors.h"
#include "game/platform/particle_config.h"

namespace game {

engine::Routine PoolInitModule::InitAsync(engine::Node* /*owner*/) {
    auto& particles = engine::ui::Particles::Instance();
    ParticleConfig config;
    std::string error;
    if (!ReadParticleConfig(engine::Paths::AssetFolder() / particlesFile, config, &error)) ContentErrors::Report(error);
    particles.SetPresets(std::move(config.presets), std::move(config.fallback));
    // The counts are public ints; a negative one is raised to 0 here, as the cast to size_t would
    // turn it into a huge number.
    particles.SetCapacity(static_cast<size_t>(std::max(0, particleCapacity)));
    particles.Prewarm(static_cast<size_t>(std::max(0, particlePrewarm)));
    co_return;
}

void PoolInitModule::Unload() { engine::ui::Particles::Instance().Clear(); }

}  // namespace game
