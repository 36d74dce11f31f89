#pragma once
#include <string>

namespace game {

// Extra state of a chest, kept in its cell's CustomData.
struct ChestSaveData {
    int32_t RemainingSpawns = 0;
    template <class V> void Fields(V& v) { v("RemainingSpawns", RemainingSpawns); }
};

// The item a locked cell hides.
struct LockedCellSaveData {
    std::string HiddenTypeId;
    int32_t HiddenGrade = 0;
    template <class V> void Fields(V& v) {
        v("HiddenTypeId", HiddenTypeId);
        v("HiddenGrade", HiddenGrade);
    }
};

}  // namespace game
