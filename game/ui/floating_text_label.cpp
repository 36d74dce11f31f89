/*
 * Measures and draws one string, both through Style(). Measuring stays in canvas units, while
 * drawing works in pixels and scales font, outline and shadow offset by one factor to keep their
 * proportions.
 */
#include "game/ui/floating_text_label.h"

#include <cmath>

#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace game {

using engine::Color;
using engine::Rect;
using engine::Vec2;

engine::render::TextStyle FloatingTextLabel::Style(float size) const {
    engine::render::TextStyle style;
    style.size = size;
    style.bold = bold;
    style.color = color;
    style.hAlign = hAlign;
    style.vAlign = vAlign;
    style.wrap = wrap;
    style.lineSpacing = lineSpacing > 0 && std::isfinite(lineSpacing) ? lineSpacing : 1.0f;
    style.shrinkToFit = false;
    return style;
}

Vec2 FloatingTextLabel::PreferredSizeOf(const std::string& s, float maxWidth) const {
    // The negated comparison makes a NaN font size return early too.
    if (s.empty() || !(fontSize > 0)) return {};
    auto style = Style(fontSize);
    style.wrap = wrap && maxWidth > 0;
    return engine::ui::UISystem::MeasureText(s, style, maxWidth);
}

Vec2 FloatingTextLabel::PreferredSize(float maxWidth) const { return PreferredSizeOf(text, maxWidth); }

void FloatingTextLabel::Draw(engine::ui::DrawContext& ctx) {
    if (!rect_ || text.empty()) return;
    Rect box = ctx.ToPixels(rect_->worldRect());
    if (box.w <= 0 || box.h <= 0) return;
    // The absolute value keeps the font size positive when the rectangle is mirrored by a negative
    // vertical scale.
    const float scale = ctx.scale * std::abs(rect_->worldScale().y);
    auto style = Style(fontSize * scale);
    if (style.size < 1) return;
    const float alpha = ctx.alpha * color.a;
    if (alpha <= 0.002f) return;
    auto& r = ctx.renderer;

    auto drawAt = [&](Vec2 offset, Color c) {
        style.color = c;
        r.DrawText(text, {box.x + offset.x, box.y + offset.y, box.w, box.h}, style);
    };
    // Shadow and outline are drawn before the text so that it covers them. Their alpha is
    // multiplied by the text's so all fade together: 0.8 at half fade becomes 0.4.
    if (shadowColor.a > 0) drawAt(shadowOffset * scale, shadowColor.WithAlpha(shadowColor.a * alpha));
    if (outlineWidth > 0 && outlineColor.a > 0) {
        // Eight copies around the glyphs read as an outline at every size we draw.
        const float w = outlineWidth * scale;
        const Color oc = outlineColor.WithAlpha(outlineColor.a * alpha);
        for (int i = 0; i < 8; ++i) {
            // The step is a quarter of pi, so the eight copies sit 45 degrees apart, starting at
            // (w, 0).
            const float a = static_cast<float>(i) * 0.785398f;
            drawAt({std::cos(a) * w, std::sin(a) * w}, oc);
        }
    }
    drawAt({0, 0}, color.WithAlpha(alpha));
}

}  // namespace game
