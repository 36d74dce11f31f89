#pragma once
#include <cstdint>
#include <vector>

#include "game/merge/data/cell_config.h"

namespace game {

// The board at the very first start. Cells are row-major with row 0 at the bottom of the
// screen: cell (x, y) is cells[x + y * gridWidth].
class MergeLevelData {
public:
    int32_t gridWidth = 7;
    int32_t gridHeight = 9;
    std::vector<CellConfig> cells;

    // An empty board of the default size.
    MergeLevelData() : cells(static_cast<size_t>(gridWidth * gridHeight)) {}
    MergeLevelData(int32_t width, int32_t height, std::vector<CellConfig> layout)
        : gridWidth(width), gridHeight(height), cells(std::move(layout)) {}

    int32_t GridWidth() const { return gridWidth; }
    int32_t GridHeight() const { return gridHeight; }
    const std::vector<CellConfig>& Cells() const { return cells; }

    // Callers stay inside the grid; a position outside it (or past the end of a short
    // layout) reads as an empty unlocked cell rather than out of bounds.
    const CellConfig& GetCell(int32_t x, int32_t y) const;
};

}  // namespace game
