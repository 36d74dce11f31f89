#pragma once
#include <vector>

#include "engine/core/types.h"
#include "game/merge/grid/merge_cell.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

class MergeGrid;

// The rectangle around what a tutorial step shows, in the coordinates of another rectangle
// (the spotlight's, the speech bubble's parent): origin at that rectangle's top-left corner,
// y down, in its own units. The tutorial layer's spotlight covers its canvas, so for it this is
// exactly the hole its Show takes. Elements of another canvas land right too: the corners go
// through pixels. Rotation only turns the drawing, so an element's corners are those of its
// laid-out rectangle.
class TutorialBoundsHelper {
public:
    // Encloses every present element (missing, destroyed and inactive ones are skipped, their
    // rectangles are not laid out); (0, 0, 0, 0) when none is present or maskRect is missing.
    static engine::Rect ComputeEncapsulatingRect(const std::vector<engine::ui::RectTransform*>& elements,
                                                 const engine::ui::RectTransform* maskRect);
    // The same for the backgrounds of those board cells; a cell without one (off the board, or
    // not built yet) is skipped.
    static engine::Rect ComputeEncapsulatingRect(MergeGrid* grid, const std::vector<GridPosition>& cells,
                                                 const engine::ui::RectTransform* maskRect);
};

}  // namespace game
