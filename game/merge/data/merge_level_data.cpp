/*
 * Bounds-checked look-up of a cell in the row-major board layout.
 */
#include "game/merge/data/merge_level_data.h"

namespace game {

const CellConfig& MergeLevelData::GetCell(int32_t x, int32_t y) const {
    static const CellConfig kOutside{};
    if (x < 0 || y < 0 || x >= gridWidth || y >= gridHeight) return kOutside;
    // With gridWidth 7, cell (2, 1) is index 2 + 1 * 7 = 9.
    const size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(gridWidth);
    return index < cells.size() ? cells[index] : kOutside;
}

}  // namespace game
