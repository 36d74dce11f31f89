#pragma once
#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {

class RectTransform;

// The sizes a node asks for along one axis.
struct AxisSizes {
    float min = 0;
    float preferred = 0;
    float flexible = 0;
};

// The layout controllers of a canvas (safe areas, content size fitters, layout groups), run
// from the root down before the rectangle pass: each node fits itself, then its group places
// its children, then the children do the same inside their new sizes. Sizes are in the local
// units of the node (canvas units before any scale).
class LayoutPass {
public:
    static void Run(RectTransform* root, Vec2 canvasSize, float canvasScale);

    // What a node asks for along an axis (0 = x, 1 = y): from its LayoutElement, else from its
    // own layout group, else from its text. `width` is the width it will have, for heights
    // that depend on it (wrapped text, a grid that wraps).
    static AxisSizes SizesOf(const Node* node, int axis, float width);
    // The size a rect transform gets inside a parent of the given size.
    static Vec2 SizeIn(const RectTransform* rt, Vec2 parentSize);
    // The size of a node from the last rectangle pass, in its own units.
    static Vec2 LastSize(const RectTransform* rt);

private:
    static void Visit(RectTransform* rt, Vec2 parentSize);
    static inline float scale_ = 1;  // pixels per canvas unit of the canvas being laid out
};

// The first enabled, live component of type T on a node.
template <class T> T* LiveComponent(const Node* n);

inline float& AxisOf(Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
inline float AxisOf(const Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }

template <class T> T* LiveComponent(const Node* n) {
    if (!n) return nullptr;
    for (auto& c : n->components())
        if (!c->IsDestroyed() && c->enabled())
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
}

}  // namespace engine::ui
