/*
 * Resizes a node to its content, one axis at a time, feeding the fitted width into the height
 * query.
 */
#include "engine/ui/content_size_fitter.h"

#include "engine/ui/layout_pass.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

Vec2 ContentSizeFitter::Fit(RectTransform* rt, Vec2 parentSize, Vec2 size) {
    for (int axis = 0; axis < 2; ++axis) {
        FitMode mode = FitOn(axis);
        if (mode == FitMode::Unconstrained) continue;
        AxisSizes s = LayoutPass::SizesOf(node(), axis, size.x);
        float want = mode == FitMode::MinSize ? s.min : s.preferred;
        float span = AxisOf(rt->anchorMax, axis) - AxisOf(rt->anchorMin, axis);
        // Anchors already contribute their span of the parent: stretched across 400, a wanted 300
        // needs a sizeDelta of -100.
        AxisOf(rt->sizeDelta, axis) = want - span * AxisOf(parentSize, axis);
        AxisOf(size, axis) = want;
    }
    return size;
}

}  // namespace engine::ui
