#pragma once
#include <filesystem>
#include <string>

#include "engine/ui/particles.h"

namespace game {

// The game's particle bursts, "config/particles.json" in the assets: the preset of every key the
// game plays and the one an unknown key falls back to.
struct ParticleConfig {
    engine::ui::Particles::Presets presets;
    std::string fallback;  // a key of presets, or empty
};

// Read strictly: the first value that does not read fails the whole file, named in `error`
// ("<file>: presets[\"Merge\"]: \"count\" must be ..."), and `out` is left as it was.
bool ReadParticleConfig(const std::filesystem::path& file, ParticleConfig& out, std::string* error);

}  // namespace game
