/*
 * Shows, places and retires one pooled floating text. Activate reopens the reported flag; the base
 * kind, Hide and OnDisable then kill the tweens and go through ReportCompleted, which raises the
 * event once, while ReturnToPool ends a text silently. Positions are given in root-canvas units
 * and converted through the parent's last layout.
 */
#include "game/ui/floating_text_behavior.h"

#include <cmath>

#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"
#include "game/ui/floating_text_label.h"

namespace game {

using engine::Color;
using engine::Vec2;
using engine::ui::RectTransform;

namespace {
// Lets CurrentText return a reference even without a text element.
const std::string kNoText;
}

engine::ui::RectTransform* FloatingTextBehavior::Rect() const { return RectTransform::Of(node()); }

const std::string& FloatingTextBehavior::CurrentText() const { return text ? text->text : kNoText; }

void FloatingTextBehavior::ApplyText(const std::string& s, Color tint, bool opaque) {
    if (!text) return;
    text->text = TextFor(s);
    // Channels multiply: a base red of 0.5 under a tint of 0.5 gives 0.25.
    Color c{baseColor.r * tint.r, baseColor.g * tint.g, baseColor.b * tint.b, baseColor.a * tint.a};
    if (opaque) c.a = 1;
    text->color = c;
}

void FloatingTextBehavior::Activate(const std::string& s, float /*scaleMultiplier*/, Color color) {
    KillTweens();
    // Must come before ReportCompleted, which raises nothing while the flag is set.
    reported_ = false;
    ApplyText(s, color, false);
    ReportCompleted();
}

void FloatingTextBehavior::SetRotation(engine::Vec3 euler) {
    rotation = euler;
    if (auto* rt = Rect()) rt->localRotation = euler.z;
}

void FloatingTextBehavior::PlaceAt(Vec2 p) {
    auto* rt = Rect();
    if (!rt) return;
    // Instances hang from their container's top-left corner; the container's last layout says
    // where that corner is in canvas units.
    rt->anchorMin = rt->anchorMax = {0, 0};
    // With a centred pivot, anchoredPosition is the offset of the text's centre from that corner.
    rt->pivot = {0.5f, 0.5f};
    Vec2 origin{0, 0}, scale{1, 1};
    if (auto* parent = node()->parent() ? RectTransform::Of(node()->parent()) : nullptr) {
        origin = {parent->worldRect().x, parent->worldRect().y};
        scale = parent->worldScale();
    }
    // For a parent shrunk to almost nothing the offset stays undivided instead of blowing up.
    // Otherwise x 500 with a corner at 100 and scale 2 gives 200.
    auto safeDiv = [](float a, float b) { return std::abs(b) > 1e-6f ? a / b : a; };
    rt->anchoredPosition = {safeDiv(p.x - origin.x, scale.x), safeDiv(p.y - origin.y, scale.y)};
}

// The inverse of PlaceAt, valid for the anchors and pivot set there: 100 + 200 * 2 = 500.
Vec2 FloatingTextBehavior::CanvasPosition() const {
    auto* rt = Rect();
    if (!rt) return {};
    Vec2 origin{0, 0}, scale{1, 1};
    if (auto* parent = node()->parent() ? RectTransform::Of(node()->parent()) : nullptr) {
        origin = {parent->worldRect().x, parent->worldRect().y};
        scale = parent->worldScale();
    }
    return {origin.x + rt->anchoredPosition.x * scale.x, origin.y + rt->anchoredPosition.y * scale.y};
}

void FloatingTextBehavior::Hide() {
    KillTweens();
    if (node()) node()->SetActive(false);
    ReportCompleted();
}

// Switched off from outside (its canvas hidden, the scene torn down): the animation cannot
// finish, so the instance goes back to the pool now rather than never.
void FloatingTextBehavior::OnDisable() {
    KillTweens();
    ReportCompleted();
}

void FloatingTextBehavior::ReturnToPool() {
    KillTweens();
    // Set before the node goes inactive, so an OnDisable that follows raises no event.
    reported_ = true;
    free_ = true;
    if (node()) node()->SetActive(false);
}

void FloatingTextBehavior::ReportCompleted() {
    free_ = true;
    if (reported_) return;
    // Set before the event, so a listener that calls Hide does not raise it again.
    reported_ = true;
    OnAnimationCompleted.Invoke(this);
}

void FloatingTextBehavior::KillTweens() { engine::tween::TweenManager::Instance().Kill(this); }

void FloatingTextBehavior::ScaleInFromZero(float scaleMultiplier, float time,
                                            const std::shared_ptr<const engine::tween::AnimationCurve>& curve) {
    auto* rt = Rect();
    if (!rt) return;
    rt->localScale = {0, 0};
    auto b = engine::tween::TweenManager::Instance()
                 .To([rt] { return rt->localScale; }, [rt](engine::Vec2 v) { rt->localScale = v; },
                     defaultScale * scaleMultiplier, time)
                 .SetUnscaled()
                 .SetTarget(this)
                 .SetLink(LifeToken());
    // A curve without keys counts as no curve.
    if (curve && !curve->Empty()) b.SetEase(curve);
    else b.SetEase(engine::tween::Ease::OutBack);
}

}  // namespace game
