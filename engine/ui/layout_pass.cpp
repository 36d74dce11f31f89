/*
 * Lays out a canvas tree from parents to children. Run stores the scale and starts the walk, and
 * Visit settles a node's own size before arranging and entering its children. SizesOf answers the
 * opposite question, what a node would like, and recurses through a group's CalcSizes. The scale
 * is one static value shared by all canvases, so text sizes are right only for the canvas Run was
 * last called with.
 */
#include "engine/ui/layout_pass.h"

#include <algorithm>
#include <cmath>

#include "engine/render/renderer.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/safe_area.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

// Stops one NaN or infinity from spreading through the sums of a whole group.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

void LayoutPass::Run(RectTransform* root, Vec2 canvasSize, float canvasScale) {
    if (!root) return;
    // SizesOf divides by this scale, so zero, negative and non-finite values fall back to 1.
    scale_ = canvasScale > 0 && std::isfinite(canvasScale) ? canvasScale : 1.0f;
    Node* n = root->node();
    // The root always covers the canvas, so only its group has anything to do.
    if (auto* g = LiveComponent<LayoutGroup>(n)) g->Arrange(canvasSize);
    for (auto& ch : n->children())
        if (ch->activeSelf() && !ch->IsDestroyed())
            if (auto* rt = ch->GetComponent<RectTransform>()) Visit(rt, canvasSize);
}

// The order matters: the size is read after the safe area is applied, the fitter may replace it,
// and the group arranges inside the result. Children come last because Arrange writes the
// rectangles their own SizeIn reads.
void LayoutPass::Visit(RectTransform* rt, Vec2 parentSize) {
    Node* n = rt->node();
    if (auto* sa = LiveComponent<SafeArea>(n)) sa->Apply(rt, scale_);
    Vec2 size = SizeIn(rt, parentSize);
    if (auto* f = LiveComponent<ContentSizeFitter>(n)) size = f->Fit(rt, parentSize, size);
    if (auto* g = LiveComponent<LayoutGroup>(n)) g->Arrange(size);
    for (auto& ch : n->children())
        if (ch->activeSelf() && !ch->IsDestroyed())
            if (auto* child = ch->GetComponent<RectTransform>()) Visit(child, size);
}

// Anchors 0 and 1 in a parent of 400 with sizeDelta -40 give 360; with equal anchors the size is
// sizeDelta alone.
Vec2 LayoutPass::SizeIn(const RectTransform* rt, Vec2 parentSize) {
    return {(rt->anchorMax.x - rt->anchorMin.x) * parentSize.x + rt->sizeDelta.x,
            (rt->anchorMax.y - rt->anchorMin.y) * parentSize.y + rt->sizeDelta.y};
}

Vec2 LayoutPass::LastSize(const RectTransform* rt) {
    if (!rt) return {};
    Vec2 s = rt->worldScale();
    const Rect& r = rt->worldRect();
    // A node scaled to zero has no recoverable own size and reports 0.
    return {s.x != 0 ? r.w / s.x : 0.0f, s.y != 0 ? r.h / s.y : 0.0f};
}

// A group takes precedence over a text on the same node, and LayoutElement then overrides value by
// value. A text sets only the preferred size, so its min stays 0 unless a LayoutElement raises it.
AxisSizes LayoutPass::SizesOf(const Node* node, int axis, float width) {
    AxisSizes s;
    if (!node) return s;
    if (auto* g = LiveComponent<LayoutGroup>(node)) {
        s = g->CalcSizes(axis, width);
    } else if (auto* t = LiveComponent<Text>(node); t && !t->text.empty()) {
        render::TextStyle style;
        style.size = t->fontSize * scale_;
        style.bold = t->bold;
        style.richText = t->richText;
        style.unitScale = scale_;
        style.wrap = t->wrap;
        style.hAlign = t->hAlign;
        style.vAlign = t->vAlign;
        // Half a pixel of slack so that a text given exactly its preferred width does not wrap
        // its last word over rounding.
        float maxWidth = axis == 1 && t->wrap && width > 0 ? width * scale_ + 0.5f : 0.0f;
        Vec2 m = UISystem::MeasureText(t->text, style, maxWidth);
        // Measured in pixels at the canvas scale, then turned back into canvas units.
        s.preferred = AxisOf(m, axis) / scale_;
    }
    if (auto* e = LiveComponent<LayoutElement>(node)) {
        float mn = axis == 0 ? e->minWidth : e->minHeight;
        float pref = axis == 0 ? e->preferredWidth : e->preferredHeight;
        float flex = axis == 0 ? e->flexibleWidth : e->flexibleHeight;
        // Zero is a real request; negative values leave what the content gave.
        if (mn >= 0) s.min = mn;
        if (pref >= 0) s.preferred = pref;
        if (flex >= 0) s.flexible = flex;
    }
    s.min = std::max(0.0f, Finite(s.min));
    // A min of 120 with a preferred 80 yields 120, so preferred never falls below min, which the
    // shrinking in LayoutAxis relies on.
    s.preferred = std::max(s.min, Finite(s.preferred));
    s.flexible = std::max(0.0f, Finite(s.flexible));
    return s;
}

}  // namespace engine::ui
