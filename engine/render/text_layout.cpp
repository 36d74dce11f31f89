/*
 * Breaks text into lines and measured font runs at a base pixel size, and can search for a smaller
 * size that fits a box. LayoutText copies the text into the result, cuts it at newlines, picks
 * wrap points by measuring words, and hands each finished line to LineBuilder. LineBuilder cuts a
 * line first by style span and then by text or emoji, and appends to the same TextLayout. Runs are
 * stored as offsets into the result's own text, so the copy has to come first and stay unchanged
 * while lines are added. LayoutTextInBox repeats the whole layout for each size it tries.
 */
#include "engine/render/text_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/render/text_runs.h"

namespace engine::render {
namespace {

// Pixels by which a layout may exceed the box in either direction and still count as fitting.
constexpr float kFitTolerance = 0.5f;
// Upper limit for the base size and, separately, for each scaled span's size.
constexpr int kMaxPixelSize = 1024;

// Passed to the callbacks when there are no spans, so that they need no separate path for plain
// text.
constexpr RichSpan kPlain{};

// Measures and appends lines for one LayoutText call. It keeps references to the metrics and the
// output and a view of the spans, so all three must outlive it.
class LineBuilder {
public:
    LineBuilder(std::span<const RichSpan> spans, bool bold, int px, float spacing, TextMetrics& metrics,
                TextLayout& out)
        : spans_(spans), bold_(bold), px_(px), spacing_(spacing), metrics_(metrics), out_(out) {}

    // `part` must be a view into out_.text.
    float Measure(std::string_view part) {
        // Adds up the same pieces, runs and widths that AddLine would use, but stores nothing in
        // the layout.
        float width = 0;
        ForEachPiece(part, [&](std::string_view piece, const RichSpan& span) {
            const int px = SpanPx(span);
            if (span.sprite) {
                width += SpriteWidth(piece, px);
                return;
            }
            SplitTextRuns(piece, runs_);
            for (const TextRun& run : runs_) width += RunWidth(piece.substr(run.offset, run.length), run.emoji, px);
        });
        return width;
    }

    // `line` must be a view into out_.text. Gives the distance to the next line's top.
    float AddLine(std::string_view line, float y) {
        LaidOutLine laid;
        laid.firstRun = static_cast<std::uint32_t>(out_.runs.size());
        laid.y = y;
        float x = 0;
        float ascent = 0, descent = 0, gap = 0;
        bool any = false;
        // Ascent and descent are maximised separately, because the tallest run above the baseline
        // need not be the deepest below it. The gap starts at 0, so a font whose advance is
        // smaller than its line height cannot pull lines together.
        auto grow = [&](int px) {
            const float a = metrics_.Ascent(bold_, px);
            const float h = metrics_.LineHeight(bold_, px);
            ascent = std::max(ascent, a);
            descent = std::max(descent, h - a);
            gap = std::max(gap, metrics_.LineAdvance(bold_, px) - h);
            any = true;
            return std::pair{a, h};
        };
        ForEachPiece(line, [&](std::string_view piece, const RichSpan& span) {
            const int px = SpanPx(span);
            const auto [a, h] = grow(px);
            auto add = [&](std::string_view text, bool emoji, float width) {
                LaidOutRun run;
                // Pointer subtraction gives the offset, which is why the line has to be a view
                // into out_.text and not into the caller's string.
                run.offset = static_cast<std::uint32_t>(text.data() - out_.text.data());
                run.length = static_cast<std::uint32_t>(text.size());
                run.emoji = emoji;
                run.sprite = span.sprite;
                run.x = x;
                run.width = width;
                run.y = a;  // the ascent until the line's baseline is known
                run.height = h;
                run.px = px;
                run.alpha = span.alpha;
                x += width;
                out_.runs.push_back(run);
            };
            if (span.sprite) {
                // A sprite piece becomes a single run and is not split into text and emoji.
                add(piece, true, SpriteWidth(piece, px));
                return;
            }
            SplitTextRuns(piece, runs_);
            for (const TextRun& run : runs_) {
                const std::string_view text = piece.substr(run.offset, run.length);
                add(text, run.emoji, RunWidth(text, run.emoji, px));
            }
        });
        if (!any) grow(px_);  // an empty line is as tall as the base size
        // Turns each stored ascent into a top offset that puts all runs on one baseline. With
        // ascents of 24 and 12 the line's ascent is 24, so the large run gets y = 0 and the small
        // one y = 12.
        for (std::size_t i = laid.firstRun; i < out_.runs.size(); ++i) out_.runs[i].y = ascent - out_.runs[i].y;
        laid.runCount = static_cast<std::uint32_t>(out_.runs.size()) - laid.firstRun;
        laid.width = x;
        laid.height = ascent + descent;
        out_.lines.push_back(laid);
        out_.width = std::max(out_.width, x);
        // Spacing scales the step to the next line, not the height stored for this one.
        return (laid.height + gap) * spacing_;
    }

private:
    // Calls f for each stretch of `part` that lies in one span.
    template <class F>
    void ForEachPiece(std::string_view part, F&& f) {
        // Here f is called even for an empty part, so an empty plain line still gets its height
        // from the callback.
        if (spans_.empty()) {
            f(part, kPlain);
            return;
        }
        const auto begin = static_cast<std::size_t>(part.data() - out_.text.data());
        const std::size_t end = begin + part.size();
        // Finds the first span that ends after `begin`; the binary search needs the spans in
        // ascending order without overlap.
        auto it = std::upper_bound(spans_.begin(), spans_.end(), begin, [](std::size_t offset, const RichSpan& s) {
            return offset < static_cast<std::size_t>(s.offset) + s.length;
        });
        for (; it != spans_.end() && it->offset < end; ++it) {
            // Clips the span to the part. For a part covering bytes 3 to 7 and spans 0 to 5 and 5
            // to 9, f gets 3 to 5 and then 5 to 7. Bytes that no span covers are skipped.
            const std::size_t b = std::max<std::size_t>(begin, it->offset);
            const std::size_t e = std::min<std::size_t>(end, static_cast<std::size_t>(it->offset) + it->length);
            if (b < e) f(std::string_view(out_.text).substr(b, e - b), *it);
        }
    }

    int SpanPx(const RichSpan& span) const {
        if (span.scale == 1) return px_;
        // A scale that gives infinity or NaN falls back to the base size. Otherwise the result is
        // rounded and kept at 1 or more: base 20 with scale 1.5 gives 30, with scale 0.01 it gives
        // 1.
        const float px = static_cast<float>(px_) * span.scale;
        if (!std::isfinite(px)) return px_;
        return static_cast<int>(std::clamp(std::lround(px), 1L, static_cast<long>(kMaxPixelSize)));
    }

    float RunWidth(std::string_view run, bool emoji, int px) {
        return emoji ? metrics_.EmojiWidth(run, px) : metrics_.TextWidth(run, bold_, px);
    }

    // One line high, keeping the picture's aspect ratio.
    float SpriteWidth(std::string_view run, int px) {
        // A 64 by 32 picture on a 20 px line becomes 40 px wide. A height of zero gives width 0
        // instead of a division by zero.
        const float h = metrics_.EmojiHeight(run, px);
        return h > 0 ? metrics_.EmojiWidth(run, px) * metrics_.LineHeight(bold_, px) / h : 0.0f;
    }

    std::span<const RichSpan> spans_;
    bool bold_;
    int px_;
    float spacing_;
    TextMetrics& metrics_;
    TextLayout& out_;
    // Scratch list shared by Measure and AddLine; each SplitTextRuns call overwrites it, so it
    // must not be refilled while a loop is still reading it.
    std::vector<TextRun> runs_;
};

}  // namespace

int PixelSize(float size) {
    if (!(size >= 0.5f)) return 0;  // also rejects NaN
    // Capping before rounding keeps huge and infinite sizes within what lround can return. A size
    // of 0.5 rounds up to 1, so an accepted size is never 0.
    return static_cast<int>(std::lround(std::min(size, static_cast<float>(kMaxPixelSize))));
}

void LayoutText(std::string_view text, std::span<const RichSpan> spans, bool bold, int px, float maxWidth,
                float lineSpacing, TextMetrics& metrics, TextLayout& out) {
    // Resets every field, so a TextLayout can be reused and an early return leaves an empty layout
    // rather than the previous one.
    out.text.assign(text);
    out.runs.clear();
    out.lines.clear();
    out.px = px;
    out.bold = bold;
    out.width = 0;
    out.height = 0;
    out.lineHeight = 0;
    if (px <= 0 || text.empty()) return;

    out.lineHeight = metrics.LineHeight(bold, px);
    const float spacing = std::isfinite(lineSpacing) ? lineSpacing : 1.0f;
    const float spaceWidth = metrics.TextWidth(" ", bold, px);
    const bool wrap = maxWidth > 0 && std::isfinite(maxWidth);
    LineBuilder builder(spans, bold, px, spacing, metrics, out);
    // Lines are cut from the copy, not from `text`, because LineBuilder works out offsets relative
    // to out.text.
    const std::string_view all(out.text);
    float y = 0;
    auto emit = [&](std::string_view line) { y += builder.AddLine(line, y); };

    std::size_t start = 0;
    // The test is <= so that text ending in a newline still yields a last, empty line. After the
    // final paragraph, start becomes size + 1 and the loop ends.
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view paragraph = all.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);

        if (!wrap) {
            emit(paragraph);
        } else {
            // Greedy: keep adding words while the line fits; leading spaces of a paragraph are kept.
            std::size_t lineStart = 0;
            std::size_t lineEnd = 0;
            float lineWidth = 0;
            bool lineHasWord = false;
            std::size_t pos = 0;
            while (pos < paragraph.size()) {
                const std::size_t wordStart = paragraph.find_first_not_of(' ', pos);
                // Only spaces remain, so they are left out of the line; a paragraph made of
                // nothing but spaces emits an empty line.
                if (wordStart == std::string_view::npos) break;
                std::size_t wordEnd = paragraph.find(' ', wordStart);
                if (wordEnd == std::string_view::npos) wordEnd = paragraph.size();
                // Styled spaces are measured at their own size.
                const float gap = spans.empty() ? static_cast<float>(wordStart - pos) * spaceWidth
                                                : builder.Measure(paragraph.substr(pos, wordStart - pos));
                const float wordWidth = builder.Measure(paragraph.substr(wordStart, wordEnd - wordStart));
                // The first word is placed whatever its width, otherwise an overlong word would
                // emit an empty line before it. With maxWidth 100, a line at 70, a gap of 5 and a
                // word of 30 make 105, so the word starts a new line at width 30 and the gap is
                // dropped.
                if (lineHasWord && lineWidth + gap + wordWidth > maxWidth) {
                    emit(paragraph.substr(lineStart, lineEnd - lineStart));
                    lineStart = wordStart;
                    lineWidth = wordWidth;
                } else {
                    lineWidth += gap + wordWidth;
                }
                lineHasWord = true;
                lineEnd = wordEnd;
                pos = wordEnd;
            }
            // Emits the line still being filled, which the loop leaves pending.
            emit(paragraph.substr(lineStart, lineEnd - lineStart));
        }
        start = end + 1;
    }
    out.height = out.lines.empty() ? 0 : out.lines.back().y + out.lines.back().height;
}

void LayoutTextInBox(std::string_view text, std::span<const RichSpan> spans, bool bold, float size, bool wrap,
                     float lineSpacing, bool shrink, Vec2 box, TextMetrics& metrics, TextLayout& out) {
    // At least 1, because LayoutText takes a maxWidth of 0 as no wrapping.
    const float maxWidth = wrap ? std::max(box.x, 1.0f) : 0.0f;
    const int px = PixelSize(size);
    LayoutText(text, spans, bold, px, maxWidth, lineSpacing, metrics, out);
    auto fits = [&](const TextLayout& layout) {
        return layout.width <= box.x + kFitTolerance && layout.height <= box.y + kFitTolerance;
    };
    if (!shrink || px <= 1 || fits(out)) return;

    // Fitting gets easier as the size drops, so the largest fitting size can be bisected.
    int lo = std::max(1, static_cast<int>(std::ceil(px * 0.4f)));
    int hi = px - 1;
    int best = lo;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        LayoutText(text, spans, bold, mid, maxWidth, lineSpacing, metrics, out);
        if (fits(out)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    // `out` holds the last size tried, which may be one that did not fit, so the best size is laid
    // out again unless it was the last.
    if (out.px != best) LayoutText(text, spans, bold, best, maxWidth, lineSpacing, metrics, out);
}

}  // namespace engine::render
