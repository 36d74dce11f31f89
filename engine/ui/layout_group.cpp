/*
 * Sizes and positions children in a row or column. ChildSizes finds what a child asks for,
 * LayoutAxis turns those requests into slots along one axis, and Place writes a slot into the
 * child's RectTransform. The x axis is solved before y, since a child's height may depend on its
 * width. CalcSizes follows the same order to report upwards what the group itself needs, without
 * moving anything.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>

#include "engine/ui/content_size_fitter.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

// The callers match sizes and slots to this list by index. A disabled LayoutElement is not seen by
// LiveComponent, so its ignoreLayout has no effect.
std::vector<RectTransform*> LayoutGroup::LayoutChildren() const {
    std::vector<RectTransform*> out;
    for (auto& ch : node()->children()) {
        if (!ch->activeSelf() || ch->IsDestroyed()) continue;
        auto* rt = ch->GetComponent<RectTransform>();
        if (!rt) continue;
        if (auto* e = LiveComponent<LayoutElement>(ch.get()); e && e->ignoreLayout) continue;
        out.push_back(rt);
    }
    return out;
}

// Relies on ChildAlignment being listed row by row, three to a row: MiddleRight is 5, giving 5 % 3
// = 2 and so 1 for x, and 5 / 3 = 1 and so 0.5 for y.
float LayoutGroup::AlignmentFraction(int axis) const {
    int i = static_cast<int>(childAlignment);
    return (axis == 0 ? i % 3 : i / 3) * 0.5f;
}

// With both anchors at 0, sizeDelta is the size itself and anchoredPosition locates the pivot: pos
// 10, size 40 and pivot 0.5 give 30.
void LayoutGroup::Place(RectTransform* child, int axis, float pos, float size) {
    AxisOf(child->anchorMin, axis) = 0;
    AxisOf(child->anchorMax, axis) = 0;
    AxisOf(child->sizeDelta, axis) = size;
    AxisOf(child->anchoredPosition, axis) = pos + AxisOf(child->pivot, axis) * size;
}

AxisSizes HorizontalOrVerticalLayoutGroup::ChildSizes(RectTransform* child, int axis, float width,
                                                      Vec2 groupSize) const {
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    Node* n = child->node();
    AxisSizes s;
    if (control) {
        s = LayoutPass::SizesOf(n, axis, width);
    } else {
        // Left at its own size: what a fitter on it will give it, or what it has.
        float current;
        auto* fitter = LiveComponent<ContentSizeFitter>(n);
        auto mode = fitter ? fitter->FitOn(axis) : ContentSizeFitter::FitMode::Unconstrained;
        if (mode != ContentSizeFitter::FitMode::Unconstrained) {
            // The child's fitter runs after this group has placed it, so the size it will choose
            // is worked out ahead here.
            AxisSizes fs = LayoutPass::SizesOf(n, axis, width);
            current = mode == ContentSizeFitter::FitMode::MinSize ? fs.min : fs.preferred;
        } else {
            // Stretched anchors with a large negative sizeDelta can give a size below zero.
            current = std::max(0.0f, AxisOf(LayoutPass::SizeIn(child, groupSize), axis));
        }
        // Its flexibility is the group's to give (expand), not the child's to ask for.
        s = {current, current, 0};
    }
    // Raises the share to at least 1; a controlled child that asks for 3 keeps 3.
    if (expand) s.flexible = std::max(s.flexible, 1.0f);
    return s;
}

std::vector<HorizontalOrVerticalLayoutGroup::Slot> HorizontalOrVerticalLayoutGroup::LayoutAxis(
    int axis, float available, const std::vector<RectTransform*>& kids, const std::vector<float>& widths,
    Vec2 groupSize) const {
    const size_t n = kids.size();
    std::vector<Slot> out(n);
    if (n == 0) return out;
    // True when this axis is the one the children are stacked along.
    const bool main = (axis == 1) == vertical_;
    const bool control = axis == 0 ? childControlWidth : childControlHeight;
    const float inner = available - PaddingSum(axis);
    const float align = AlignmentFraction(axis);
    std::vector<AxisSizes> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = ChildSizes(kids[i], axis, i < widths.size() ? widths[i] : 0.0f, groupSize);

    if (!main) {
        for (size_t i = 0; i < n; ++i) {
            float size = s[i].preferred;
            // Across the stack a flexible child fills the group and others stop at its inner size,
            // but min wins over both. With inner 100, a child preferring 140 with min 20 gets 100.
            if (control) size = std::max(s[i].min, std::min(inner, s[i].flexible > 0 ? inner : s[i].preferred));
            out[i] = {PaddingStart(axis) + (inner - size) * align, size};
        }
        return out;
    }

    const float gaps = spacing * static_cast<float>(n - 1);
    float totalMin = gaps, totalPref = gaps, totalFlex = 0;
    for (auto& x : s) {
        totalMin += x.min;
        totalPref += x.preferred;
        totalFlex += x.flexible;
    }
    // Short of room, everyone shrinks from preferred towards min alike; with room to spare, the
    // flexible ones share what is left.
    float t = 1, perFlex = 0;
    // Two children with min 50 and preferred 100, no spacing and inner 150 give t = (150 - 100) /
    // (200 - 100) = 0.5, so 75 each. Below the total min, t is 0 and the children overflow. Equal
    // totals skip the division.
    if (inner < totalPref) t = totalPref > totalMin ? Clamp01((inner - totalMin) / (totalPref - totalMin)) : 1.0f;
    else if (totalFlex > 0) perFlex = (inner - totalPref) / totalFlex;
    std::vector<float> slots(n);
    float used = gaps;
    for (size_t i = 0; i < n; ++i) {
        slots[i] = Lerp(s[i].min, s[i].preferred, t) + s[i].flexible * perFlex;
        used += slots[i];
    }
    // Alignment moves the whole run only when room is left; an overflowing run starts at the
    // padding and runs off the far end.
    float pos = PaddingStart(axis) + std::max(0.0f, inner - used) * align;
    for (size_t i = 0; i < n; ++i) {
        // A child the group does not control keeps its size and is aligned inside its slot, while
        // pos still advances by the full slot.
        float size = control ? slots[i] : s[i].preferred;
        out[i] = {pos + (slots[i] - size) * align, size};
        pos += slots[i] + spacing;
    }
    return out;
}

AxisSizes HorizontalOrVerticalLayoutGroup::CalcSizes(int axis, float width) const {
    auto kids = LayoutChildren();
    const size_t n = kids.size();
    // Children anchored to the group need its size, which is not settled while it is being asked;
    // the last pass stands in, except for the width when the caller supplies it.
    Vec2 groupSize = LayoutPass::LastSize(RectTransform::Of(node()));
    if (axis == 1) groupSize.x = width;
    std::vector<float> widths(n, 0.0f);
    if (axis == 1) {
        auto xs = LayoutAxis(0, width, kids, {}, groupSize);
        for (size_t i = 0; i < n; ++i) widths[i] = xs[i].size;
    }
    const bool main = (axis == 1) == vertical_;
    AxisSizes total;
    for (size_t i = 0; i < n; ++i) {
        AxisSizes s = ChildSizes(kids[i], axis, widths[i], groupSize);
        // Along the stack requests add up; across it the largest one counts. A group without
        // children asks for its padding alone.
        if (main) {
            total.min += s.min;
            total.preferred += s.preferred;
            total.flexible += s.flexible;
        } else {
            total.min = std::max(total.min, s.min);
            total.preferred = std::max(total.preferred, s.preferred);
            total.flexible = std::max(total.flexible, s.flexible);
        }
    }
    if (main && n > 1) {
        total.min += spacing * static_cast<float>(n - 1);
        total.preferred += spacing * static_cast<float>(n - 1);
    }
    total.min += PaddingSum(axis);
    total.preferred += PaddingSum(axis);
    return total;
}

void HorizontalOrVerticalLayoutGroup::Arrange(Vec2 size) {
    auto kids = LayoutChildren();
    auto xs = LayoutAxis(0, size.x, kids, {}, size);
    std::vector<float> widths(kids.size());
    for (size_t i = 0; i < kids.size(); ++i) widths[i] = xs[i].size;
    auto ys = LayoutAxis(1, size.y, kids, widths, size);
    // Writing starts after both axes are solved, because ChildSizes may read the anchors and
    // sizeDelta that Place overwrites.
    for (size_t i = 0; i < kids.size(); ++i) {
        Place(kids[i], 0, xs[i].pos, xs[i].size);
        Place(kids[i], 1, ys[i].pos, ys[i].size);
    }
}

}  // namespace engine::ui
