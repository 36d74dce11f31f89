#pragma once
#include <optional>
#include <string>
#include <vector>

#include "game/save/save_object.h"

namespace game {

// One cell of the saved board.
struct CellSaveData {
    int32_t X = 0;
    int32_t Y = 0;
    std::optional<std::string> TypeId;      // null: empty cell or locked cell
    int32_t Grade = 0;
    bool IsHalfLocked = false;
    bool IsLocked = false;
    std::optional<std::string> CustomData;  // JSON of the occupant's extra state

    template <class V> void Fields(V& v) {
        v("X", X);
        v("Y", Y);
        v("TypeId", TypeId);
        v("Grade", Grade);
        v("IsHalfLocked", IsHalfLocked);
        v("IsLocked", IsLocked);
        v("CustomData", CustomData);
    }
};

// The board, one entry per cell, under the container key "MergeGrid".
struct MergeSave : ISaveObject {
    static constexpr const char* KEY = "MergeGrid";
    std::vector<CellSaveData> Cells;
    void OnBeforeSave() override {}
    template <class V> void Fields(V& v) { v("Cells", Cells); }
};

}  // namespace game
