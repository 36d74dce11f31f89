#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/economy/reward_bundle.h"

namespace game {

// What reaching one level pays.
struct LevelThreshold {
    RewardBundle reward;
};

// The level table. Entry i pays for reaching level i + 2: level 1 is where everyone starts and
// has no entry. Levels are not capped at MaxLevel; the ones past the table reuse its last entry.
struct ExperienceDatabase {
    std::vector<LevelThreshold> levels;
    std::string expIcon;
    std::string appearAudioClip;
    std::string collectAudioClip;

    int32_t MaxLevel() const { return static_cast<int32_t>(levels.size()) + 1; }
    // Null for level 1 and below and for an empty table.
    const RewardBundle* GetLevelReward(int32_t level) const;

    // Strict: false, with `error` naming the file and the place, on the first value that does
    // not read (`out` is then left as it was).
    static bool Load(const std::filesystem::path& file, ExperienceDatabase& out, std::string* error);
};

}  // namespace game
