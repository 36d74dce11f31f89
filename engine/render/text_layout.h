#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/types.h"
#include "engine/render/rich_text.h"

namespace engine::render {

// What the layout needs to know about the fonts; the renderer answers from SDL_ttf, tests from a fake.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual float TextWidth(std::string_view run, bool bold, int px) = 0;
    virtual float EmojiWidth(std::string_view run, int px) = 0;
    virtual float LineHeight(bool bold, int px) = 0;   // height of one line's glyph box
    virtual float LineAdvance(bool bold, int px) = 0;  // baseline-to-baseline distance at spacing 1
    virtual float Ascent(bool bold, int px) = 0;       // top of the glyph box to the baseline
    virtual float EmojiHeight(std::string_view run, int px) = 0;
};

struct LaidOutRun {
    std::uint32_t offset = 0;  // into TextLayout::text
    std::uint32_t length = 0;
    bool emoji = false;
    bool sprite = false;  // an emoji drawn one line high, as an inline picture
    float x = 0;  // from the start of its line
    float width = 0;
    // The run's own glyph box (its font's line height at px), from the top of its line. Runs of
    // different sizes on one line share the baseline, so smaller ones sit lower in the line.
    float y = 0;
    float height = 0;
    int px = 0;
    float alpha = 1;  // multiplies the text colour's alpha
};

struct LaidOutLine {
    std::uint32_t firstRun = 0;
    std::uint32_t runCount = 0;
    float y = 0;  // top of the line, from the top of the text block
    float width = 0;
    float height = 0;  // from its tallest run's ascent to its deepest descent
};

// Text broken into lines and font runs at one pixel size, positioned relative to its own top-left.
struct TextLayout {
    std::string text;
    std::vector<LaidOutRun> runs;
    std::vector<LaidOutLine> lines;
    int px = 0;  // the base size; styled runs carry their own
    bool bold = false;
    float lineHeight = 0;  // of a line at the base size
    float width = 0;   // widest line
    float height = 0;  // first line's top to last line's bottom

    std::string_view RunText(const LaidOutRun& run) const { return std::string_view(text).substr(run.offset, run.length); }
};

// Breaks at newlines and, when maxWidth > 0, word-wraps on spaces (a single word wider than
// maxWidth keeps its own line and overflows). Spaces at a wrap point are dropped.
// `spans` (from ParseRichText, covering the text in order) give parts of the text their own size
// and alpha and mark sprites; empty means the whole text is plain at px.
void LayoutText(std::string_view text, std::span<const RichSpan> spans, bool bold, int px, float maxWidth,
                float lineSpacing, TextMetrics& metrics, TextLayout& out);
inline void LayoutText(std::string_view text, bool bold, int px, float maxWidth, float lineSpacing,
                       TextMetrics& metrics, TextLayout& out) {
    LayoutText(text, {}, bold, px, maxWidth, lineSpacing, metrics, out);
}

// Lays text out for a box. With shrink, picks the largest whole pixel size between the requested
// one and 40 % of it at which the text fits the box; when nothing fits, the smallest. Styled spans
// shrink with the base size.
void LayoutTextInBox(std::string_view text, std::span<const RichSpan> spans, bool bold, float size, bool wrap,
                     float lineSpacing, bool shrink, Vec2 box, TextMetrics& metrics, TextLayout& out);
inline void LayoutTextInBox(std::string_view text, bool bold, float size, bool wrap, float lineSpacing, bool shrink,
                            Vec2 box, TextMetrics& metrics, TextLayout& out) {
    LayoutTextInBox(text, {}, bold, size, wrap, lineSpacing, shrink, box, metrics, out);
}

// The whole pixel size that a requested (possibly fractional) size is drawn at, or 0 for nonsense.
int PixelSize(float size);

}  // namespace engine::render
