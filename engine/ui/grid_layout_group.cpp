/*
 * Works out a grid's columns and rows, reports the size it needs, and places the children.
 * GridShape is shared by CalcSizes and Arrange, so measuring and placing agree as long as both get
 * the same width.
 */
#include "engine/ui/grid_layout_group.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/rect_transform.h"

namespace engine::ui {

namespace {
// Rounds up for positive counts: 7 children in columns of 3 need 3 columns.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }
}  // namespace

void GridLayoutGroup::GridShape(int n, float width, int* columns, int* rows) const {
    *columns = *rows = 0;
    if (n <= 0) return;
    const int count = std::max(1, constraintCount);
    int cols = 1;
    switch (constraint) {
        case Constraint::FixedColumnCount: cols = count; break;
        case Constraint::FixedRowCount: cols = CeilDiv(n, count); break;
        case Constraint::Flexible: {
            float step = cellSize.x + spacing.x;
            // The last cell has no gap after it, so one spacing is added before dividing: an inner
            // width of 320 with cells of 100 and gaps of 10 gives 330 / 110 = 3 columns.
            float inner = width - padding.left - padding.right;
            // A little slack so that a width made for exactly k cells holds k cells.
            cols = step > 0 ? static_cast<int>(std::floor((inner + spacing.x + 0.001f) / step)) : n;
            break;
        }
    }
    // At least one column avoids dividing by zero below, and more columns than children would only
    // widen the block.
    cols = std::clamp(cols, 1, n);
    *columns = cols;
    *rows = CeilDiv(n, cols);
    // With 4 children and a count of 3, filling along rows gives 2 columns by 2 rows; filling down
    // columns gives 3 rows, with one child in the second column.
    if (startAxis == Axis::Vertical && constraint == Constraint::FixedRowCount) {
        // Filled down the columns, the row count is the fixed one (as far as there are children).
        *rows = std::min(count, n);
        *columns = CeilDiv(n, *rows);
    }
}

AxisSizes GridLayoutGroup::CalcSizes(int axis, float width) const {
    const int n = static_cast<int>(LayoutChildren().size());
    AxisSizes s;
    auto extent = [&](int cells, int ax) {
        float cell = AxisOf(cellSize, ax), gap = AxisOf(spacing, ax);
        return PaddingSum(ax) + (cells > 0 ? cells * cell + (cells - 1) * gap : 0.0f);
    };
    int cols = 0, rows = 0;
    if (axis == 0) {
        if (constraint == Constraint::Flexible) {
            s.min = extent(std::min(n, 1), 0);
            // The preferred width of a flexible grid aims at a square and ignores the given width:
            // 10 children ask for 4 columns.
            s.preferred = extent(static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n)))), 0);
        } else {
            GridShape(n, width, &cols, &rows);
            s.min = s.preferred = extent(cols, 0);
        }
    } else {
        GridShape(n, width, &cols, &rows);
        s.min = s.preferred = extent(rows, 1);
    }
    return s;
}

void GridLayoutGroup::Arrange(Vec2 size) {
    auto kids = LayoutChildren();
    const int n = static_cast<int>(kids.size());
    int cols = 0, rows = 0;
    GridShape(n, size.x, &cols, &rows);
    if (n == 0) return;
    float blockW = cols * cellSize.x + (cols - 1) * spacing.x;
    float blockH = rows * cellSize.y + (rows - 1) * spacing.y;
    float innerW = size.x - padding.left - padding.right;
    float innerH = size.y - padding.top - padding.bottom;
    // Spare room is shared out by alignment, 80 spare at a fraction of 0.5 shifting the block by
    // 40. A block too large for the group starts at the padding instead of moving to a negative
    // offset.
    float x0 = padding.left + std::max(0.0f, innerW - blockW) * AlignmentFraction(0);
    float y0 = padding.top + std::max(0.0f, innerH - blockH) * AlignmentFraction(1);
    for (int i = 0; i < n; ++i) {
        // With 3 columns, child 4 lands in column 1, row 1 when filling along rows.
        int col = startAxis == Axis::Horizontal ? i % cols : i / rows;
        int row = startAxis == Axis::Horizontal ? i / cols : i % rows;
        Place(kids[i], 0, x0 + col * (cellSize.x + spacing.x), cellSize.x);
        Place(kids[i], 1, y0 + row * (cellSize.y + spacing.y), cellSize.y);
    }
}

}  // namespace engine::ui
