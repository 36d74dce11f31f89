#pragma once
#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {

// Placement of a UI node inside its parent's rectangle. Coordinates are canvas units with the
// origin at the top-left and y growing downwards; anchors and pivot are fractions of the
// parent rectangle (0, 0 = top-left).
class RectTransform : public Component {
public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchoredPosition{0, 0};
    Vec2 sizeDelta{100, 100};
    Vec2 localScale{1, 1};
    float localRotation = 0;  // degrees, clockwise; affects drawing only

    // Set-up shortcuts.
    RectTransform& Stretch(float left = 0, float top = 0, float right = 0, float bottom = 0);
    RectTransform& Anchor(Vec2 anchor, Vec2 position, Vec2 size);  // anchor and pivot both at `anchor`
    RectTransform& SetSize(Vec2 size) { sizeDelta = size; return *this; }

    // Results of the last layout pass.
    const Rect& worldRect() const { return world_; }   // canvas units
    Vec2 worldScale() const { return worldScale_; }
    Vec2 WorldToLocal(Vec2 p) const;                   // relative to the pivot, unscaled

    // Computes this node's rectangle from its parent's and recurses into the children.
    void Layout(const RectTransform* parent);
    void LayoutAsRoot(Vec2 canvasSize);

    static RectTransform* Of(Node* n) { return n ? n->GetComponent<RectTransform>() : nullptr; }

private:
    Rect local_;              // in own space: origin at the pivot
    Vec2 worldOffset_{0, 0};  // canvas position of the pivot
    Vec2 worldScale_{1, 1};
    Rect world_;
};

// Creates a child UI node with a RectTransform.
Node* CreateUINode(std::string name, Node* parent);

}  // namespace engine::ui
