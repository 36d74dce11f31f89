#pragma once
#include <vector>

#include "engine/core/node.h"
#include "engine/ui/layout_pass.h"

namespace engine::ui {

class RectTransform;

// Where children sit when they do not fill the group.
enum class ChildAlignment {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};

struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
};

// Places the active children of its node (those with a RectTransform and without
// LayoutElement::ignoreLayout) each layout pass, before their own layout. Children it places
// get their anchors at the group's top-left, so their anchoredPosition and sizeDelta are
// owned by the group.
class LayoutGroup : public Component {
public:
    Padding padding;
    ChildAlignment childAlignment = ChildAlignment::UpperLeft;

    // The sizes the group asks for along an axis, given the width it has (see LayoutPass::SizesOf).
    virtual AxisSizes CalcSizes(int axis, float width) const = 0;
    // Places the children inside a group of the given size (own units).
    virtual void Arrange(Vec2 size) = 0;

    std::vector<RectTransform*> LayoutChildren() const;

protected:
    float AlignmentFraction(int axis) const;  // 0 = start, 0.5 = middle, 1 = end
    float PaddingStart(int axis) const { return axis == 0 ? padding.left : padding.top; }
    float PaddingSum(int axis) const { return axis == 0 ? padding.left + padding.right : padding.top + padding.bottom; }
    // Puts a child's rectangle at `pos` (from the group's top-left) with `size` along an axis.
    static void Place(RectTransform* child, int axis, float pos, float size);
};

// A row or a column of children; the shared work of the horizontal and vertical groups.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    // Control: the group sets the child's size from what it asks for (LayoutElement, text);
    // otherwise the child keeps the size it has and is only moved.
    bool childControlWidth = false;
    bool childControlHeight = false;
    // Expand: every child takes a share of the space left over, as if flexible.
    bool childForceExpandWidth = false;
    bool childForceExpandHeight = false;

    AxisSizes CalcSizes(int axis, float width) const override;
    void Arrange(Vec2 size) override;

protected:
    explicit HorizontalOrVerticalLayoutGroup(bool vertical) : vertical_(vertical) {}

private:
    struct Slot {
        float pos, size;
    };
    AxisSizes ChildSizes(RectTransform* child, int axis, float width, Vec2 groupSize) const;
    // Where each child goes along one axis; widths are the children's widths (for heights).
    std::vector<Slot> LayoutAxis(int axis, float available, const std::vector<RectTransform*>& kids,
                                 const std::vector<float>& widths, Vec2 groupSize) const;
    bool vertical_;
};

}  // namespace engine::ui
