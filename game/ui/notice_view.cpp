/*
 * Builds the nodes of a notice, fits its text to a width and a line limit, and lays out the pill
 * around it. SetContent works on the text alone, while Place takes the size of the whole pill and
 * insets the label by the padding, so the size passed to it has to include that padding. The style
 * copied in Create supplies the fallback colour and the corner radius later on.
 */
#include "game/ui/notice_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/ui/floating_text_label.h"

namespace game {

using engine::Color;
using engine::Vec2;
using engine::ui::RectTransform;

namespace {

constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026


}  // namespace

NoticeView* NoticeView::Create(engine::Node* layer, const NoticeStyle& look) {
    engine::Node* n = engine::ui::CreateUINode("Notice", layer);
    auto* view = n->AddComponent<NoticeView>();
    view->style = look;
    view->rect = RectTransform::Of(n);
    view->rect->anchorMin = view->rect->anchorMax = {0, 0};
    view->group = n->AddComponent<engine::ui::CanvasGroup>();
    // Notices take no input, so touches reach the controls beneath them.
    view->group->blocksRaycasts = false;
    view->group->interactable = false;
    view->background = n->AddComponent<engine::ui::Image>();
    view->background->raycastTarget = false;
    view->background->shadowBlur = look.shadowBlur;
    view->background->shadowOffset = look.shadowOffset;
    view->background->shadowColor = look.shadowColor;

    engine::Node* t = engine::ui::CreateUINode("Text", n);
    view->label = t->AddComponent<FloatingTextLabel>();
    view->label->wrap = true;
    view->label->shadowOffset = {0, 2};
    view->label->shadowColor = look.textShadowColor;
    return view;
}

const std::string& NoticeView::DisplayedText() const { return label->text; }

Vec2 NoticeView::SetContent(const std::string& text, float fontSize, bool bold, float extra, int maxLines,
                            Color textColor, float wrapWidth, float ppu) {
    label->color = textColor;
    label->bold = bold;
    label->fontSize = fontSize;
    // The scale is both multiplied and divided by below, so zero, negative, NaN or infinite values
    // become 1.
    ppu = ppu > 0 && std::isfinite(ppu) ? ppu : 1.0f;
    Measured& m = cache_;
    // The text colour is not part of the key because it does not affect the measurement; it has
    // already been applied above, even when the cache hits.
    if (m.text == text && m.fontSize == fontSize && m.bold == bold && m.extra == extra && m.maxLines == maxLines &&
        m.wrap == wrapWidth && m.ppu == ppu) {
        label->text = m.shown;
        label->lineSpacing = m.lineSpacing;
        return m.size;
    }

    // Measured in pixels at the size the text is drawn, then brought back to canvas units.
    engine::render::TextStyle probe;
    probe.bold = bold;
    probe.wrap = true;
    probe.size = fontSize * ppu;
    const float oneLine = std::max(1.0f, engine::ui::UISystem::MeasureText("Hg", probe).y);
    // Turns the extra canvas units into a factor of the line height: 10 units at scale 2 over a 50
    // px line give 1 + 20 / 50 = 1.4. The floor of 0.5 keeps a negative extra from collapsing the
    // lines.
    probe.lineSpacing = std::max(0.5f, 1.0f + extra * ppu / oneLine);
    const float wrapPx = std::max(1.0f, wrapWidth * ppu);
    auto measure = [&](const std::string& s) { return engine::ui::UISystem::MeasureText(s, probe, wrapPx); };

    // The limit is the measured height of a sample with maxLines lines, so it includes the same
    // line spacing as the text; the half pixel absorbs rounding. A maxLines below 1 still allows
    // one line.
    std::string lines = "Hg";
    for (int i = 1; i < maxLines; ++i) lines += "\nHg";
    const float allowed = measure(lines).y + 0.5f;

    const Vec2 full = measure(text);
    std::string shown = text;
    if (full.y > allowed) {
        // Longest start of the text that fits with an ellipsis: the height only grows with the
        // length, so a binary search over the code points finds it.
        std::vector<size_t> cuts;
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them leaves the starts of code
        // points, so a cut cannot split a character. "aé" yields 0 and 1, not 2.
        for (size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
        size_t lo = 0, hi = cuts.size();  // cuts[lo] fits (or lo = 0), cuts[hi] does not
        auto candidate = [&](size_t k) {
            size_t end = k < cuts.size() ? cuts[k] : text.size();
            // Trailing spaces and line breaks go first, otherwise the ellipsis could land on a
            // line of its own.
            std::string s = text.substr(0, end);
            while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
            return s + kEllipsis;
        };
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (measure(candidate(mid)).y <= allowed) lo = mid;
            else hi = mid;
        }
        shown = candidate(lo);
    }
    // The values follow the field order of Measured; reordering its fields without this line would
    // store them in the wrong places.
    m = {text, fontSize, extra, wrapWidth, ppu, bold, maxLines, full / ppu, shown, probe.lineSpacing};
    label->text = shown;
    label->lineSpacing = probe.lineSpacing;
    return m.size;
}

void NoticeView::Place(Vec2 centre, Vec2 size, Vec2 padding, Color backgroundColor, float alpha) {
    rect->anchorMin = rect->anchorMax = {0, 0};
    rect->pivot = {0.5f, 0.5f};
    rect->anchoredPosition = centre;
    rect->sizeDelta = size;
    // A little slack on the sides: the measured width is exact, and a rounding difference must
    // not push the last word onto a new line.
    const float slack = std::min(padding.x, 4.0f);
    // A side padding of 24 insets the text by 20. Below 4 the slack equals the padding, so the
    // text box does not reach past the pill.
    RectTransform::Of(label->node())->Stretch(padding.x - slack, padding.y, padding.x - slack, padding.y);
    const bool ownPill = backgroundColor.a <= 0;
    background->color = ownPill ? style.pillColor : backgroundColor;
    background->cornerRadius = std::min(style.cornerRadius, size.y * 0.5f);
    group->alpha = std::clamp(alpha, 0.0f, 1.0f);
}

}  // namespace game
