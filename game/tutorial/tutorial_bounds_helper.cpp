/*
 * Folds the laid-out rectangles of several elements into one box, measured in another rectangle's
 * own units, and keeps no state between calls. The overload for board cells only gathers the
 * cells' background rectangles and hands them to the element overload, so both skip and come out
 * empty by the same rules.
 */
#include "game/tutorial/tutorial_bounds_helper.h"

#include <algorithm>

#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/merge/grid/merge_grid.h"

namespace game {

using engine::Rect;
using engine::ui::RectTransform;
using engine::ui::UISystem;

Rect TutorialBoundsHelper::ComputeEncapsulatingRect(const std::vector<RectTransform*>& elements,
                                                    const RectTransform* maskRect) {
    if (!maskRect || maskRect->IsDestroyed()) return {};
    const float maskScale = UISystem::ScaleOf(maskRect->node());
    const Rect& mask = maskRect->worldRect();
    const engine::Vec2 maskUnits = maskRect->worldScale();
    auto safe = [](float v) { return v == 0 ? 1.0f : v; };
    // Zeros cannot stand for "nothing yet": with a single element spanning 200 to 300 they would
    // stretch the box from 0 to 300.
    bool any = false;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (const RectTransform* element : elements) {
        if (!element || element->IsDestroyed() || !element->node()->activeInHierarchy()) continue;
        // Pixels first, then the mask's canvas units, then the mask's own units from its corner.
        const float k = UISystem::ScaleOf(element->node()) / maskScale;
        // With k 0.5, a mask corner at 50 and a mask scale of 2, an element from 300 to 400 gives
        // x0 = (150 - 50) / 2 = 50 and x1 = (200 - 50) / 2 = 75.
        const Rect& r = element->worldRect();
        const float x0 = (r.x * k - mask.x) / safe(maskUnits.x), y0 = (r.y * k - mask.y) / safe(maskUnits.y);
        const float x1 = (r.Right() * k - mask.x) / safe(maskUnits.x);
        const float y1 = (r.Bottom() * k - mask.y) / safe(maskUnits.y);
        if (!any) {
            // A negative mask scale swaps the two corners, so neither is taken to be the smaller.
            left = std::min(x0, x1), top = std::min(y0, y1), right = std::max(x0, x1), bottom = std::max(y0, y1);
            any = true;
            continue;
        }
        left = std::min({left, x0, x1});
        top = std::min({top, y0, y1});
        right = std::max({right, x0, x1});
        bottom = std::max({bottom, y0, y1});
    }
    if (!any) return {};
    return {left, top, right - left, bottom - top};
}

Rect TutorialBoundsHelper::ComputeEncapsulatingRect(MergeGrid* grid, const std::vector<GridPosition>& cells,
                                                    const RectTransform* maskRect) {
    std::vector<RectTransform*> backgrounds;
    // A null grid leaves the list empty, which comes out as the zero rectangle.
    if (grid)
        for (const GridPosition& p : cells)
            if (MergeCellBackground* background = grid->GetBackground(p))
                backgrounds.push_back(RectTransform::Of(background->node()));
    return ComputeEncapsulatingRect(backgrounds, maskRect);
}

}  // namespace game
