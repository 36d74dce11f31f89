#pragma once
#include <cstdint>

#include "game/save/save_object.h"

namespace game {

// The level shown to the player; kept registered so files that hold it still read.
struct LevelSave : ISaveObject {
    int32_t DisplayLevelIndex = 0;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("DisplayLevelIndex", DisplayLevelIndex);
    }
};

}  // namespace game
