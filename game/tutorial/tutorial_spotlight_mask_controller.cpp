#include "game/tutorial/tutorial_spotlight_mask_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"

namespace game {

using engine::Rect;
using engine::Vec2;
using engine::ui::RectTransform;

namespace {

Rect LerpRect(const Rect& a, const Rect& b, float t) {
    // The corners move, not the size: a hole that shifts and grows keeps both edges straight.
    const float x0 = engine::Lerp(a.x, b.x, t), y0 = engine::Lerp(a.y, b.y, t);
    const float x1 = engine::Lerp(a.Right(), b.Right(), t), y1 = engine::Lerp(a.Bottom(), b.Bottom(), t);
    return {x0, y0, x1 - x0, y1 - y0};
}

void Place(RectTransform* rt, float x, float y, float w, float h) {
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {x, y};
    rt->sizeDelta = {std::max(0.0f, w), std::max(0.0f, h)};
}

}  // namespace

TutorialSpotlightMaskController* TutorialSpotlightMaskController::Create(engine::Node* parent) {
    engine::Node* n = engine::ui::CreateUINode("Spotlight", parent);
    RectTransform::Of(n)->Stretch();
    auto* mask = n->AddComponent<TutorialSpotlightMaskController>();
    auto* graphic = n->AddComponent<SpotlightMaskGraphic>();
    graphic->owner = mask;
    graphic->raycastTarget = false;
    static constexpr const char* kNames[4] = {"Catch Top", "Catch Bottom", "Catch Left", "Catch Right"};
    for (int i = 0; i < 4; ++i) {
        engine::Node* c = engine::ui::CreateUINode(kNames[i], n);
        auto* image = c->AddComponent<engine::ui::Image>();
        image->shape = engine::ui::Image::Shape::None;  // catches taps, draws nothing
        mask->catchers_[static_cast<size_t>(i)] = RectTransform::Of(c);
    }
    n->SetActive(false);
    return mask;
}

void TutorialSpotlightMaskController::Show(std::optional<Rect> hole, bool animate, float duration) {
    if (hole && !(engine::IsFinite(*hole) && hole->w > 0 && hole->h > 0)) {
        engine::LogManager::LogError("[Tutorial] spotlight hole has no area");
        Hide();
        return;
    }
    morph_.Kill();
    morphing_ = false;
    const std::optional<Rect> current = CurrentHole();
    const bool morph = shown_ && animate && duration > 0 && current && hole;
    shown_ = true;
    target_ = hole;
    node()->SetActive(true);
    if (morph) {
        from_ = current;
        progress_ = 0;
        morphing_ = true;
        morph_ = engine::tween::TweenManager::Instance()
                     .To([this] { return progress_; },
                         [this](float v) {
                             progress_ = v;
                             Apply();
                         },
                         1.0f, duration)
                     .SetLink(LifeToken())
                     .SetTarget(this)
                     .OnComplete([this] { morphing_ = false; });
    } else {
        from_.reset();
        progress_ = 1;
    }
    Apply();
}

void TutorialSpotlightMaskController::Hide() {
    morph_.Kill();
    morphing_ = false;
    shown_ = false;
    target_.reset();
    from_.reset();
    progress_ = 1;
    node()->SetActive(false);
}

std::optional<Rect> TutorialSpotlightMaskController::CurrentHole() const {
    if (!shown_ || !target_) return std::nullopt;
    if (from_ && progress_ < 1) return LerpRect(*from_, *target_, progress_);
    return target_;
}

bool TutorialSpotlightMaskController::CatchesTap(Vec2 point) const {
    if (!shown_) return false;
    const auto hole = CurrentHole();
    return !hole || !hole->Contains(point);
}

void TutorialSpotlightMaskController::Apply() { PlaceCatchers(); }

void TutorialSpotlightMaskController::PlaceCatchers() {
    auto* rt = RectTransform::Of(node());
    if (!rt || !catchers_[0]) return;
    // The catchers reach far past any screen, so a canvas resized since the last layout is
    // still covered; they are placed from the mask's top-left corner, laid out last frame.
    constexpr float kFar = 8192;
    const Vec2 origin{rt->worldRect().x, rt->worldRect().y};
    const auto hole = CurrentHole();
    if (!hole) {
        Place(catchers_[0], -kFar, -kFar, 2 * kFar, 2 * kFar);
        for (size_t i = 1; i < 4; ++i) Place(catchers_[i], 0, 0, 0, 0);
        return;
    }
    const Rect h{hole->x - origin.x, hole->y - origin.y, hole->w, hole->h};
    Place(catchers_[0], -kFar, -kFar, 2 * kFar, h.y + kFar);
    Place(catchers_[1], -kFar, h.Bottom(), 2 * kFar, kFar - h.Bottom());
    Place(catchers_[2], -kFar, h.y, h.x + kFar, h.h);
    Place(catchers_[3], h.Right(), h.y, kFar - h.Right(), h.h);
}

void TutorialSpotlightMaskController::LateUpdate() {
    if (shown_) PlaceCatchers();
}

void TutorialSpotlightMaskController::OnDestroy() { morph_.Kill(); }

void SpotlightMaskGraphic::Draw(engine::ui::DrawContext& ctx) {
    if (!owner || !rect_) return;
    const Rect r = ctx.ToPixels(rect_->worldRect());
    if (r.w <= 0 || r.h <= 0) return;
    engine::Color dim = owner->dimColor;
    dim.a *= ctx.alpha;
    if (dim.a <= 0) return;
    auto& R = ctx.renderer;
    const auto holeUnits = owner->CurrentHole();
    if (!holeUnits) {
        R.FillRect(r, dim);
        return;
    }
    // Out to whole pixels: a band that ends inside a pixel row leaves a light seam across the
    // whole screen where it meets the next one.
    const Rect exact = ctx.ToPixels(*holeUnits);
    const float x0 = std::floor(exact.x), y0 = std::floor(exact.y);
    const Rect hole{x0, y0, std::ceil(exact.Right()) - x0, std::ceil(exact.Bottom()) - y0};
    const Rect h = engine::Intersect(hole, r);
    if (h.w <= 0 || h.h <= 0) {
        R.FillRect(r, dim);
        return;
    }
    // The four bands around the hole's bounding box.
    if (h.y > r.y) R.FillRect({r.x, r.y, r.w, h.y - r.y}, dim);
    if (r.Bottom() > h.Bottom()) R.FillRect({r.x, h.Bottom(), r.w, r.Bottom() - h.Bottom()}, dim);
    if (h.x > r.x) R.FillRect({r.x, h.y, h.x - r.x, h.h}, dim);
    if (r.Right() > h.Right()) R.FillRect({h.Right(), h.y, r.Right() - h.Right(), h.h}, dim);

    // The corners of the box outside the rounding: a ring around each corner's circle, clipped
    // to the corner square, fills exactly what the rounding leaves out.
    const float radius = std::min(owner->cornerRadius * ctx.scale, std::min(h.w, h.h) * 0.5f);
    if (radius >= 1) {
        const float outer = radius * 1.5f + 2;
        const struct {
            float x, y, cx, cy;
        } corners[4] = {
            {h.x, h.y, h.x + radius, h.y + radius},
            {h.Right() - radius, h.y, h.Right() - radius, h.y + radius},
            {h.x, h.Bottom() - radius, h.x + radius, h.Bottom() - radius},
            {h.Right() - radius, h.Bottom() - radius, h.Right() - radius, h.Bottom() - radius},
        };
        for (const auto& c : corners) {
            R.PushClip({c.x, c.y, radius, radius});
            R.DrawArc({c.cx, c.cy}, (radius + outer) * 0.5f, outer - radius, 0, 360, dim);
            R.PopClip();
        }
    }
    // A soft rim: the dim fades out over `softness` inside the edge, in thin rings that never
    // overlap, so the step from dark to clear does not look cut out.
    const float soft = std::min(owner->softness * ctx.scale, std::min(h.w, h.h) * 0.5f);
    constexpr int kRings = 4;
    if (soft >= 1) {
        const float band = soft / kRings;
        for (int i = 0; i < kRings; ++i) {
            const float inset = band * static_cast<float>(i);
            const Rect ring{h.x + inset, h.y + inset, h.w - 2 * inset, h.h - 2 * inset};
            if (ring.w <= 0 || ring.h <= 0) break;
            engine::Color c = dim;
            c.a = dim.a * 0.5f * (1.0f - (static_cast<float>(i) + 0.5f) / kRings);
            R.StrokeRect(ring, c, band, std::max(0.0f, radius - inset));
        }
    }
}

}  // namespace game
