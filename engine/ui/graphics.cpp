/*
 * Draws images and text by converting each node's canvas rectangle to pixels and passing it to the
 * renderer, with group alpha multiplied into the colours. An image is layered from back to front:
 * shadow, fill, outline, emoji.
 */
#include <algorithm>

#include "engine/render/renderer.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace engine::ui {

void Graphic::Awake() {
    rect_ = node()->GetComponent<RectTransform>();
    // Ensures every graphic has a rectangle to draw in, even when the node was built without one.
    if (!rect_) rect_ = node()->AddComponent<RectTransform>();
}

namespace {
Color Faded(Color c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }
}  // namespace

void Image::Draw(DrawContext& ctx) {
    if (!rect_) return;
    Rect r = ctx.ToPixels(rect_->worldRect());
    if (r.w <= 0 || r.h <= 0) return;
    auto& R = ctx.renderer;
    // Capped at half the shorter side: a radius of 30 pixels on a 100 x 40 rectangle becomes 20.
    float radius = std::min(cornerRadius * ctx.scale * std::abs(rect_->worldScale().x), std::min(r.w, r.h) * 0.5f);
    if (shape != Shape::None) {
        if (shadowBlur > 0 && shadowColor.a > 0) {
            Rect s{r.x + shadowOffset.x * ctx.scale, r.y + shadowOffset.y * ctx.scale, r.w, r.h};
            R.DrawShadow(s, shape == Shape::Circle ? std::min(r.w, r.h) * 0.5f : radius, shadowBlur * ctx.scale,
                         Faded(shadowColor, ctx.alpha));
        }
        Color c = Faded(color, ctx.alpha);
        if (shape == Shape::Circle) {
            if (c.a > 0) R.FillCircle(r.Center(), std::min(r.w, r.h) * 0.5f, c);
            if (outlineThickness > 0)
                R.DrawArc(r.Center(), std::min(r.w, r.h) * 0.5f, outlineThickness * ctx.scale, 0, 360,
                          Faded(outlineColor, ctx.alpha));
        } else {
            Rect fill = r;
            if (fillHorizontal) fill.w = r.w * Clamp01(fillAmount);
            // A bar of half a pixel or less is skipped, but the outline below still uses the full
            // rectangle, so an empty bar keeps its frame.
            if (fill.w > 0.5f && c.a > 0) {
                if (hasGradient) R.FillVerticalGradient(fill, c, Faded(gradientBottom, ctx.alpha), radius);
                else R.FillRect(fill, c, std::min(radius, fill.w * 0.5f));
            }
            if (outlineThickness > 0)
                R.StrokeRect(r, Faded(outlineColor, ctx.alpha), outlineThickness * ctx.scale, radius);
        }
    }
    if (!emoji.empty()) {
        // The emoji gets a centred square: in a 200 x 100 rectangle at scale 0.8 it is 80 wide and
        // starts 60 from the left. This also runs for Shape::None, which gives a bare picture.
        float side = std::min(r.w, r.h) * emojiScale;
        Rect e{r.x + (r.w - side) * 0.5f, r.y + (r.h - side) * 0.5f, side, side};
        R.DrawEmoji(emoji, e, Faded(emojiTint, ctx.alpha), rect_->localRotation);
    }
}

void Text::Draw(DrawContext& ctx) {
    if (!rect_ || text.empty()) return;
    Rect r = ctx.ToPixels(rect_->worldRect());
    if (r.w <= 0 || r.h <= 0) return;
    render::TextStyle style;
    // Text follows the vertical world scale; abs keeps a mirrored node from producing a negative
    // size.
    style.size = fontSize * ctx.scale * std::abs(rect_->worldScale().y);
    style.bold = bold;
    style.color = Faded(color, ctx.alpha);
    style.hAlign = hAlign;
    style.vAlign = vAlign;
    style.wrap = wrap;
    style.shrinkToFit = shrinkToFit;
    style.richText = richText;
    style.unitScale = ctx.scale * std::abs(rect_->worldScale().y);
    // Text under one pixel high or fully transparent never reaches the renderer.
    if (style.size < 1 || style.color.a <= 0) return;
    ctx.renderer.DrawText(text, r, style);
}

}  // namespace engine::ui
