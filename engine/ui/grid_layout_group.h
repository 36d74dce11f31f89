#pragma once
#include "engine/ui/layout_group.h"

namespace engine::ui {

// Cells of one size, filled from the top-left corner: along a row first (startAxis
// Horizontal) or down a column first. The block of cells sits in the group by childAlignment.
class GridLayoutGroup : public LayoutGroup {
public:
    enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };
    enum class Axis { Horizontal, Vertical };
    Vec2 cellSize{100, 100};
    Vec2 spacing{0, 0};
    Axis startAxis = Axis::Horizontal;
    // Flexible: as many columns as fit the width. A count below 1 counts as 1.
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;

    AxisSizes CalcSizes(int axis, float width) const override;
    void Arrange(Vec2 size) override;

    // Columns and rows used for n children in a group of the given width.
    void GridShape(int n, float width, int* columns, int* rows) const;
};

}  // namespace engine::ui
