/*
 * Turns anchors, pivot, offset and size into rectangles in canvas units. LayoutAsRoot starts a
 * pass at the canvas, and Layout carries it down, each node reading the local rectangle, offset
 * and scale its parent has just computed, so parents must come first. Changed settings show in
 * worldRect and worldScale only after the next pass.
 */
#include "engine/ui/rect_transform.h"

namespace engine::ui {

// With anchors on the parent's edges, sizeDelta is what gets added to the parent's size. Left 10
// and right 30 in a 200-wide parent give a width of 160 and shift the centre by -10 to 90, so the
// node spans 10 to 170.
RectTransform& RectTransform::Stretch(float left, float top, float right, float bottom) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5f, 0.5f};
    anchoredPosition = {(left - right) * 0.5f, (top - bottom) * 0.5f};
    sizeDelta = {-(left + right), -(top + bottom)};
    return *this;
}

RectTransform& RectTransform::Anchor(Vec2 anchor, Vec2 position, Vec2 size) {
    anchorMin = anchorMax = pivot = anchor;
    anchoredPosition = position;
    sizeDelta = size;
    return *this;
}

Vec2 RectTransform::WorldToLocal(Vec2 p) const {
    return {(p.x - worldOffset_.x) / (worldScale_.x == 0 ? 1 : worldScale_.x),
            (p.y - worldOffset_.y) / (worldScale_.y == 0 ? 1 : worldScale_.y)};
}

void RectTransform::LayoutAsRoot(Vec2 canvasSize) {
    local_ = {-pivot.x * canvasSize.x, -pivot.y * canvasSize.y, canvasSize.x, canvasSize.y};
    worldOffset_ = {pivot.x * canvasSize.x, pivot.y * canvasSize.y};
    worldScale_ = localScale;
    world_ = {worldOffset_.x + local_.x * worldScale_.x, worldOffset_.y + local_.y * worldScale_.y,
              local_.w * worldScale_.x, local_.h * worldScale_.y};
    // Inactive or destroyed children keep their old results, and a child without a RectTransform
    // ends the pass for everything below it.
    for (auto& ch : node()->children())
        if (ch->activeSelf() && !ch->IsDestroyed())
            if (auto* rt = ch->GetComponent<RectTransform>()) rt->Layout(this);
}

void RectTransform::Layout(const RectTransform* parent) {
    const Rect& p = parent->local_;
    Vec2 aMin{p.x + anchorMin.x * p.w, p.y + anchorMin.y * p.h};
    Vec2 aMax{p.x + anchorMax.x * p.w, p.y + anchorMax.y * p.h};
    Vec2 size{aMax.x - aMin.x + sizeDelta.x, aMax.y - aMin.y + sizeDelta.y};
    // Without stretching both anchors coincide and the pivot drops out of the Lerp, leaving anchor
    // plus offset.
    Vec2 pivotPos{Lerp(aMin.x, aMax.x, pivot.x) + anchoredPosition.x, Lerp(aMin.y, aMax.y, pivot.y) + anchoredPosition.y};
    local_ = {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
    worldOffset_ = {parent->worldOffset_.x + pivotPos.x * parent->worldScale_.x,
                    parent->worldOffset_.y + pivotPos.y * parent->worldScale_.y};
    worldScale_ = {parent->worldScale_.x * localScale.x, parent->worldScale_.y * localScale.y};
    world_ = {worldOffset_.x + local_.x * worldScale_.x, worldOffset_.y + local_.y * worldScale_.y,
              local_.w * worldScale_.x, local_.h * worldScale_.y};
    for (auto& ch : node()->children())
        if (ch->activeSelf() && !ch->IsDestroyed())
            if (auto* rt = ch->GetComponent<RectTransform>()) rt->Layout(this);
}

Node* CreateUINode(std::string name, Node* parent) {
    Node* n = Node::Create(std::move(name), parent);
    n->AddComponent<RectTransform>();
    return n;
}

}  // namespace engine::ui
