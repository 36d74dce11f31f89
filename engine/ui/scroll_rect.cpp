/*
 * Scrolls a content rectangle behind a viewport by drag, wheel, inertia and code. The handlers and
 * SetNormalized only move the content's anchoredPosition; LateUpdate then adds spring or inertia,
 * measures drag speed and reports changes. View and content bounds are both expressed in units of
 * the content's parent, measured from its top-left corner, so they can be compared directly.
 * CalculateOffset builds on them and yields the correction that brings the content back within its
 * limits. CreateScrollView assembles the node tree these methods expect.
 */
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/event_system.h"
#include "engine/ui/horizontal_layout_group.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/vertical_layout_group.h"

namespace engine::ui {

namespace {

// A critically damped spring towards target (the usual closed-form approximation).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // The floor keeps omega finite when the smoothing time is zero. velocity is read and written
    // back, so the caller has to keep it between frames.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float out = target + (change + temp) * decay;
    // Both tests agree when the step has passed the target, whichever side it came from; the value
    // then lands exactly there and the speed is dropped.
    if ((target - current > 0) == (out > target)) {  // no overshoot past the target
        out = target;
        velocity = 0;
    }
    return out;
}

// How far content dragged `over` past an end actually goes: less and less the further it is pulled.
float RubberDelta(float over, float viewSize) {
    if (viewSize <= 0) return 0;
    // The result keeps the sign of over and approaches viewSize without reaching it. Pulling 100
    // past the end of a 200-unit view gives (1 - 1 / 1.275) * 200, about 43.
    return (1 - 1 / (std::abs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

bool AxisOn(const ScrollRect& s, int axis) { return axis == 0 ? s.horizontal : s.vertical; }

}  // namespace

bool ScrollRect::Active() const { return isActiveAndEnabled() && content && !content->IsDestroyed(); }

RectTransform* ScrollRect::View() const {
    if (viewport && !viewport->IsDestroyed()) return viewport;
    return RectTransform::Of(node());
}

Vec2 ScrollRect::ParentScale() const {
    auto* parent = content ? RectTransform::Of(content->node()->parent()) : nullptr;
    Vec2 s = parent ? parent->worldScale() : Vec2{1, 1};
    // Callers divide by this, so a zero scale is replaced by 1.
    return {s.x != 0 ? s.x : 1.0f, s.y != 0 ? s.y : 1.0f};
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
    auto* parent = content ? RectTransform::Of(content->node()->parent()) : nullptr;
    auto* view = View();
    if (!parent || !view) return {};
    Vec2 ps = ParentScale();
    const Rect& v = view->worldRect();
    const Rect& p = parent->worldRect();
    // Canvas units become parent units by subtracting the parent's corner and dividing by its
    // scale. These rectangles date from the last layout pass.
    Vec2 min{(v.x - p.x) / ps.x, (v.y - p.y) / ps.y};
    return {min, min + Vec2{v.w / ps.x, v.h / ps.y}};
}

ScrollRect::Bounds ScrollRect::ContentBounds(Vec2 shift) const {
    auto* parent = content ? RectTransform::Of(content->node()->parent()) : nullptr;
    if (!parent) return {};
    // Worked out from the content's own settings rather than its last laid-out rectangle, so
    // that a move made this frame (or a size a fitter just set) counts at once.
    Vec2 ps = ParentScale();
    Vec2 p{parent->worldRect().w / ps.x, parent->worldRect().h / ps.y};
    const RectTransform& c = *content;
    Vec2 aMin{c.anchorMin.x * p.x, c.anchorMin.y * p.y};
    Vec2 aMax{c.anchorMax.x * p.x, c.anchorMax.y * p.y};
    // Follows the same anchor and pivot arithmetic as RectTransform::Layout, with the content's
    // own scale folded into the size. A change to one has to be matched in the other.
    Vec2 size{(aMax.x - aMin.x + c.sizeDelta.x) * c.localScale.x, (aMax.y - aMin.y + c.sizeDelta.y) * c.localScale.y};
    Vec2 pivotPos{Lerp(aMin.x, aMax.x, c.pivot.x) + c.anchoredPosition.x + shift.x,
                  Lerp(aMin.y, aMax.y, c.pivot.y) + c.anchoredPosition.y + shift.y};
    Bounds b;
    b.min = {pivotPos.x - c.pivot.x * size.x, pivotPos.y - c.pivot.y * size.y};
    b.max = b.min + size;
    // Content smaller than the view behaves as if it were view-sized, resting on its pivot side
    // (a short list with its pivot at the top stays at the top).
    Vec2 viewSize = ViewBounds().Size();
    for (int axis = 0; axis < 2; ++axis) {
        // Content 100 long in a view of 300 has an excess of 200. With pivot 0 its start stays and
        // the end moves out to 300; with pivot 0.5 the start moves back by 100, so the extra
        // length is split evenly.
        float excess = AxisOf(viewSize, axis) - (AxisOf(b.max, axis) - AxisOf(b.min, axis));
        if (excess > 0) {
            AxisOf(b.min, axis) -= excess * AxisOf(c.pivot, axis);
            AxisOf(b.max, axis) = AxisOf(b.min, axis) + AxisOf(viewSize, axis);
        }
    }
    return b;
}

// Returns what must be added, after moving by shift, to close a gap at either end; it is zero
// while the content covers the view. For a view of 0 to 300 and content of 0 to 1000, a shift of
// 40 gives -40 and a shift of -750 gives 50. The start edge is tested first and wins.
Vec2 ScrollRect::CalculateOffset(Vec2 shift) const {
    Vec2 offset{0, 0};
    if (movementType == MovementType::Unrestricted) return offset;
    Bounds b = ContentBounds(shift), v = ViewBounds();
    for (int axis = 0; axis < 2; ++axis) {
        if (!AxisOn(*this, axis)) continue;
        if (AxisOf(b.min, axis) > AxisOf(v.min, axis)) AxisOf(offset, axis) = AxisOf(v.min, axis) - AxisOf(b.min, axis);
        else if (AxisOf(b.max, axis) < AxisOf(v.max, axis))
            AxisOf(offset, axis) = AxisOf(v.max, axis) - AxisOf(b.max, axis);
    }
    return offset;
}

void ScrollRect::SetContentPosition(Vec2 p) {
    if (!content) return;
    // An axis that doesn't scroll keeps its present position, whatever the caller worked out for
    // it.
    if (!horizontal) p.x = content->anchoredPosition.x;
    if (!vertical) p.y = content->anchoredPosition.y;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    content->anchoredPosition = p;
}

// Pixels become canvas units, then parent units. The parent's corner is not subtracted, so only
// the difference between two results has a meaning.
Vec2 ScrollRect::PointerLocal(const PointerEventData& e) const {
    float s = e.scale > 0 ? e.scale : 1.0f;
    Vec2 ps = ParentScale();
    return {e.position.x / s / ps.x, e.position.y / s / ps.y};
}

void ScrollRect::OnDisable() {
    // Without this, a list switched off in mid-drag or mid-glide would carry on when enabled
    // again.
    dragging_ = false;
    velocity_ = {0, 0};
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    if (!Active()) return;
    dragging_ = true;
    pointerStart_ = PointerLocal(e);
    contentStart_ = content->anchoredPosition;
}

void ScrollRect::OnDrag(PointerEventData& e) {
    if (!dragging_ || !Active()) return;
    // Measured from where the drag began rather than from the last event, so resistance at the
    // ends doesn't build up and the content follows the pointer back exactly.
    Vec2 pos = contentStart_ + (PointerLocal(e) - pointerStart_);
    Vec2 offset = CalculateOffset(pos - content->anchoredPosition);
    pos = pos + offset;
    // pos now rests at the limit, and elastic movement gives back part of the pull. Dragged 100
    // past the start of a 200-unit view, offset is -100 and pos ends about 43 beyond the limit;
    // Clamped stays on it.
    if (movementType == MovementType::Elastic) {
        Vec2 view = ViewBounds().Size();
        if (offset.x != 0) pos.x -= RubberDelta(offset.x, view.x);
        if (offset.y != 0) pos.y -= RubberDelta(offset.y, view.y);
    }
    SetContentPosition(pos);
}

void ScrollRect::OnEndDrag(PointerEventData&) { dragging_ = false; }

void ScrollRect::OnScroll(PointerEventData& e) {
    if (!Active()) return;
    Vec2 d = e.scrollDelta;
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return;
    // A list that moves one way takes either wheel; up (or left) goes towards the start.
    if (vertical && !horizontal) {
        if (std::abs(d.x) > std::abs(d.y)) d.y = -d.x;
        d.x = 0;
    } else if (horizontal && !vertical) {
        if (std::abs(d.y) > std::abs(d.x)) d.x = -d.y;
        d.y = 0;
    }
    Vec2 ps = ParentScale();
    // A positive y moves the content down and so reveals its start, while a positive x moves it
    // left towards its end. Dividing by the parent's scale keeps a notch the same length in canvas
    // units.
    Vec2 pos = content->anchoredPosition + Vec2{-d.x * scrollSensitivity / ps.x, d.y * scrollSensitivity / ps.y};
    // Wheel steps stop at the ends rather than bouncing.
    if (movementType != MovementType::Unrestricted) pos = pos + CalculateOffset(pos - content->anchoredPosition);
    // A wheel step replaces any glide in progress instead of adding to it.
    velocity_ = {0, 0};
    SetContentPosition(pos);
}

void ScrollRect::LateUpdate() {
    if (!Active()) return;
    const float dt = Time::unscaledDeltaTime;
    // A finger resting on a moving list stops it.
    if (!dragging_)
        if (auto* es = EventSystem::current(); es && es->IsPointerDown()) {
            // The pointer is given in pixels but worldRect is in canvas units, so it has to be
            // scaled before the hit test.
            float scale = UISystem::ScaleOf(node());
            Vec2 p = es->PointerPosition() / (scale > 0 ? scale : 1.0f);
            if (auto* view = View(); view && view->worldRect().Contains(p)) velocity_ = {0, 0};
        }

    Vec2 offset = CalculateOffset({0, 0});
    // Content at rest within its limits is left alone, and so is a frame without elapsed time.
    // During a drag OnDrag alone sets the position.
    if (!dragging_ && dt > 0 && (offset != Vec2{0, 0} || velocity_ != Vec2{0, 0})) {
        Vec2 pos = content->anchoredPosition;
        for (int axis = 0; axis < 2; ++axis) {
            float& v = AxisOf(velocity_, axis);
            if (!AxisOn(*this, axis)) {
                v = 0;
                continue;
            }
            float& p = AxisOf(pos, axis);
            float off = AxisOf(offset, axis);
            // Past an end the spring takes over from inertia but starts with the current speed, so
            // a fast fling runs on a little before it is pulled back.
            if (movementType == MovementType::Elastic && off != 0) {
                float target = p + off;
                p = SmoothDamp(p, target, v, elasticity, dt);
                if (std::abs(target - p) < 0.01f) {  // the spring only ever nears its end
                    p = target;
                    v = 0;
                }
                if (std::abs(v) < 1) v = 0;
            } else if (inertia) {
                // decelerationRate is the share of speed kept after one second, whatever the frame
                // rate: at 0.25, half the speed is left after half a second. Below 1 unit per
                // second the glide is cut off, as decay alone would not reach zero.
                v *= std::pow(decelerationRate, dt);
                if (std::abs(v) < 1) v = 0;
                p += v * dt;
            } else {
                v = 0;
            }
        }
        if (movementType == MovementType::Clamped) pos = pos + CalculateOffset(pos - content->anchoredPosition);
        SetContentPosition(pos);
    }

    // Tracks the drag speed so that a release carries on as a glide. Each frame blends in dt * 10
    // of the newest speed, about a sixth at 60 frames per second, which evens out jerky input. It
    // needs last frame's position and so must run before prevPosition_ is updated.
    if (dragging_ && inertia && dt > 0 && havePrev_) {
        Vec2 now = (content->anchoredPosition - prevPosition_) / dt;
        velocity_ = {Lerp(velocity_.x, now.x, std::min(1.0f, dt * 10)), Lerp(velocity_.y, now.y, std::min(1.0f, dt * 10))};
    }

    Bounds b = ContentBounds(), v = ViewBounds();
    // Size changes of the view or content count too, since they alter the normalized position even
    // when nothing has scrolled.
    bool changed = !havePrev_ || content->anchoredPosition != prevPosition_ || b.min != prevContent_.min ||
                   b.max != prevContent_.max || v.min != prevView_.min || v.max != prevView_.max;
    havePrev_ = true;
    prevPosition_ = content->anchoredPosition;
    prevContent_ = b;
    prevView_ = v;
    // Invoked after the previous values are stored, so a listener that moves the content is
    // noticed as a new change next frame.
    if (changed) onValueChanged.Invoke(normalizedPosition());
}

float ScrollRect::horizontalNormalizedPosition() const {
    Bounds b = ContentBounds(), v = ViewBounds();
    float hidden = b.Size().x - v.Size().x;
    // With nothing hidden the division would blow up, so the answer is just one end or the other.
    if (hidden <= 0.001f) return v.min.x > b.min.x ? 1.0f : 0.0f;
    return (v.min.x - b.min.x) / hidden;
}

float ScrollRect::verticalNormalizedPosition() const {
    Bounds b = ContentBounds(), v = ViewBounds();
    float hidden = b.Size().y - v.Size().y;
    if (hidden <= 0.001f) return b.min.y < v.min.y ? 0.0f : 1.0f;
    // Vertical values run upwards: 1 is the top and 0 the bottom. Content of 1000 in a view of 400
    // hides 600, so having scrolled down 150 gives 1 - 150 / 600 = 0.75.
    return 1.0f - (v.min.y - b.min.y) / hidden;
}

// Reverses the two getters: 0.75 vertically with 600 hidden means 0.25 travelled, so the content's
// start belongs 150 before the view's. The gap to its present start can be added straight to
// anchoredPosition, because the bounds move one for one with it. Listeners hear of it at the next
// LateUpdate.
void ScrollRect::SetNormalized(int axis, float value) {
    if (!content || !std::isfinite(value)) return;
    value = Clamp01(value);
    Bounds b = ContentBounds(), v = ViewBounds();
    float hidden = std::max(0.0f, AxisOf(b.Size(), axis) - AxisOf(v.Size(), axis));
    float travelled = axis == 0 ? value : 1.0f - value;  // how far from the start end
    float wantMin = AxisOf(v.min, axis) - travelled * hidden;
    AxisOf(content->anchoredPosition, axis) += wantMin - AxisOf(b.min, axis);
    AxisOf(velocity_, axis) = 0;
}

void ScrollRect::SetHorizontalNormalizedPosition(float value) { SetNormalized(0, value); }
void ScrollRect::SetVerticalNormalizedPosition(float value) { SetNormalized(1, value); }
void ScrollRect::SetNormalizedPosition(Vec2 p) {
    SetNormalized(0, p.x);
    SetNormalized(1, p.y);
}

// Builds a background node holding the ScrollRect, a masked viewport stretched over it and the
// content inside. The layout group handles the children's size across the scroll direction, while
// the fitter sets the content's length along it.
ScrollRect* CreateScrollView(std::string name, Node* parent, bool vertical, Color background) {
    Node* n = CreateUINode(std::move(name), parent);
    auto* bg = n->AddComponent<Image>();
    bg->color = background;  // also what catches drags between the rows
    Node* vp = CreateUINode("Viewport", n);
    RectTransform::Of(vp)->Stretch();
    vp->AddComponent<RectMask>();
    Node* c = CreateUINode("Content", vp);
    auto* crt = RectTransform::Of(c);
    auto* fitter = c->AddComponent<ContentSizeFitter>();
    HorizontalOrVerticalLayoutGroup* group = nullptr;
    if (vertical) {
        // Full width, anchored at the top, growing downwards.
        crt->anchorMin = {0, 0};
        crt->anchorMax = {1, 0};
        crt->pivot = {0.5f, 0};
        crt->anchoredPosition = {0, 0};
        crt->sizeDelta = {0, 0};
        group = c->AddComponent<VerticalLayoutGroup>();
        group->childControlWidth = true;
        group->childForceExpandWidth = true;
        fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    } else {
        // The sideways counterpart: full height, anchored at the left edge and growing to the
        // right.
        crt->anchorMin = {0, 0};
        crt->anchorMax = {0, 1};
        crt->pivot = {0, 0.5f};
        crt->anchoredPosition = {0, 0};
        crt->sizeDelta = {0, 0};
        group = c->AddComponent<HorizontalLayoutGroup>();
        group->childControlHeight = true;
        group->childForceExpandHeight = true;
        fitter->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
    }
    auto* sr = n->AddComponent<ScrollRect>();
    sr->viewport = RectTransform::Of(vp);
    sr->content = crt;
    sr->vertical = vertical;
    sr->horizontal = !vertical;
    return sr;
}

}  // namespace engine::ui
