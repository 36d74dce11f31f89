#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/save/save_object.h"

namespace game {

// The player's level and bar, persisted under "Experience".
struct ExperienceSave : ISaveObject {
    static constexpr const char* KEY = "Experience";

    int32_t CurrentLevel = 1;
    float CurrentLevelProgress = 0;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("CurrentLevel", CurrentLevel);
        v("CurrentLevelProgress", CurrentLevelProgress);
    }
};

// The levels whose coins and energy are owed but not yet paid (the level-up popup pays them when
// it closes). Written in the same frame as the level change, so a game killed before the popup
// closes pays them at the next start; a level leaves the list in the frame it is paid, so it is
// never paid twice. Kept apart from ExperienceSave so that older saves of the level read as they
// were written.
struct ExperiencePendingRewardsSave : ISaveObject {
    static constexpr const char* KEY = "ExperiencePendingRewards";
    static constexpr std::string_view TYPE_KEY = "Tidewell.ExperiencePendingRewardsSave";

    std::vector<int32_t> Levels;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Levels", Levels);
    }
};

}  // namespace game
