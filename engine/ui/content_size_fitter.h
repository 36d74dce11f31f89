#pragma once
#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {

class RectTransform;

// Sizes its own node to what the content asks for (its layout group or its text), growing
// away from the pivot. Horizontal is fitted first, so a wrapped text's height follows its width.
class ContentSizeFitter : public Component {
public:
    enum class FitMode { Unconstrained, MinSize, PreferredSize };
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    FitMode FitOn(int axis) const { return axis == 0 ? horizontalFit : verticalFit; }
    // Resizes rt (the fitter's node) inside a parent of the given size; returns its new size.
    Vec2 Fit(RectTransform* rt, Vec2 parentSize, Vec2 size);
};

}  // namespace engine::ui
