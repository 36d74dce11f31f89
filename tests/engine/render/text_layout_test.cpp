#include "engine/render/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::render {
namespace {

// Every code point is px/4 wide and a line is px tall with its baseline at 0.8 px (so at px 40:
// 10 per character, 40 per line). An emoji is px/2 square.
class FakeMetrics : public TextMetrics {
public:
    float TextWidth(std::string_view run, bool, int px) override { return Count(run) * px / 4.0f; }
    float EmojiWidth(std::string_view run, int px) override { return Count(run) * px / 2.0f; }
    float LineHeight(bool, int px) override { return static_cast<float>(px); }
    float LineAdvance(bool, int px) override { return static_cast<float>(px); }
    float Ascent(bool, int px) override { return px * 0.8f; }
    float EmojiHeight(std::string_view, int px) override { return px / 2.0f; }

private:
    static float Count(std::string_view s) {
        float n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
        return n;
    }
};

void LayoutRich(std::string_view raw, float maxWidth, TextMetrics& metrics, TextLayout& layout) {
    RichText rich;
    ParseRichText(raw, 40, rich);
    LayoutText(rich.text, rich.spans, false, 40, maxWidth, 1.0f, metrics, layout);
}

std::vector<std::string> Lines(const TextLayout& layout) {
    std::vector<std::string> out;
    for (const LaidOutLine& line : layout.lines) {
        std::string text;
        for (std::uint32_t i = 0; i < line.runCount; ++i) text += layout.RunText(layout.runs[line.firstRun + i]);
        out.push_back(text);
    }
    return out;
}

TEST(TextLayoutTest, WrapsOnSpacesAndHonoursNewlines) {
    struct Case {
        std::string text;
        float maxWidth;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"aa bb cc", 0, {"aa bb cc"}},
        {"aa bb cc", 50, {"aa bb", "cc"}},
        {"aa bb cc", 49, {"aa", "bb", "cc"}},
        {"aa   bb", 40, {"aa", "bb"}},                  // spaces at the break are dropped
        {"  aa bb", 50, {"  aa", "bb"}},                // leading spaces of a paragraph stay
        {"abcdefgh ij", 30, {"abcdefgh", "ij"}},        // an over-long word overflows on its own line
        {"aa\n\nbb", 0, {"aa", "", "bb"}},
        {"aa bb\r\ncc", 100, {"aa bb", "cc"}},
        {"🪙 120 coins", 60, {"🪙 120", "coins"}},      // emoji (20 wide) measured with their own font
    };
    FakeMetrics metrics;
    for (const Case& c : cases) {
        TextLayout layout;
        LayoutText(c.text, false, 40, c.maxWidth, 1.0f, metrics, layout);
        EXPECT_EQ(Lines(layout), c.lines) << c.text << " @ " << c.maxWidth;
        EXPECT_FLOAT_EQ(layout.height, 40.0f * c.lines.size()) << c.text;
    }
}

TEST(TextLayoutTest, RunsAreSplitAndPlacedAlongTheLine) {
    FakeMetrics metrics;
    TextLayout layout;
    LayoutText("ab🪙cd", false, 40, 0, 1.5f, metrics, layout);
    ASSERT_EQ(layout.runs.size(), 3u);
    EXPECT_FALSE(layout.runs[0].emoji);
    EXPECT_TRUE(layout.runs[1].emoji);
    EXPECT_FLOAT_EQ(layout.runs[1].x, 20);
    EXPECT_FLOAT_EQ(layout.runs[2].x, 40);
    EXPECT_FLOAT_EQ(layout.width, 60);

    LayoutText("a\nb", false, 40, 0, 1.5f, metrics, layout);
    EXPECT_FLOAT_EQ(layout.lines[1].y, 60);  // line spacing scales the advance
    EXPECT_FLOAT_EQ(layout.height, 100);
}

TEST(TextLayoutTest, ShrinkPicksLargestSizeThatFits) {
    FakeMetrics metrics;
    TextLayout layout;
    // 10 characters at px/4 each fit 100 wide up to px 40.
    LayoutTextInBox("abcdefghij", false, 60, false, 1.0f, true, {100, 100}, metrics, layout);
    EXPECT_EQ(layout.px, 40);
    // Already fitting: size kept.
    LayoutTextInBox("abc", false, 60, false, 1.0f, true, {100, 100}, metrics, layout);
    EXPECT_EQ(layout.px, 60);
    // Nothing fits: stops at 40 % of the size.
    LayoutTextInBox("abcdefghijklmnopqrstuvwxyz", false, 50, false, 1.0f, true, {10, 10}, metrics, layout);
    EXPECT_EQ(layout.px, 20);
    // Without shrink the size is kept even when it overflows.
    LayoutTextInBox("abcdefghij", false, 60, false, 1.0f, false, {100, 100}, metrics, layout);
    EXPECT_EQ(layout.px, 60);
}

TEST(TextLayoutTest, StyledRunsShareTheBaselineAndTheTallestSetsTheLine) {
    FakeMetrics metrics;
    TextLayout layout;
    LayoutRich("ab<size=50%><alpha=#80>cd", 0, metrics, layout);
    ASSERT_EQ(layout.runs.size(), 2u);
    const LaidOutRun& small = layout.runs[1];
    EXPECT_EQ(small.px, 20);
    EXPECT_FLOAT_EQ(small.x, 20);
    EXPECT_FLOAT_EQ(small.width, 10);  // half the size, half the width
    EXPECT_FLOAT_EQ(small.y + 0.8f * small.height, 32);  // both baselines at 32
    EXPECT_FLOAT_EQ(layout.runs[0].y, 0);
    EXPECT_NEAR(small.alpha, 0x80 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(layout.runs[0].alpha, 1);
    EXPECT_FLOAT_EQ(layout.width, 30);
    EXPECT_FLOAT_EQ(layout.height, 40);

    // A bigger run makes its line taller and pushes the next one down; a small-only line is short.
    LayoutRich("a<size=200%>b</size>\nc\n<size=50%>d", 0, metrics, layout);
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_FLOAT_EQ(layout.lines[0].height, 80);
    EXPECT_FLOAT_EQ(layout.runs[0].y, 32);  // "a" sits on the big run's baseline at 64
    EXPECT_FLOAT_EQ(layout.runs[1].y, 0);
    EXPECT_FLOAT_EQ(layout.lines[1].y, 80);
    EXPECT_FLOAT_EQ(layout.lines[2].y, 120);
    EXPECT_FLOAT_EQ(layout.lines[2].height, 20);
    EXPECT_FLOAT_EQ(layout.height, 140);
}

TEST(TextLayoutTest, WrapSpritesAndShrinkSeeTheStyledWidths) {
    FakeMetrics metrics;
    TextLayout layout;
    // 40 + 5 + 20 fits 65; the same words unstyled (40 + 10 + 40) do not.
    LayoutRich("aaaa<size=50%> bbbb", 65, metrics, layout);
    EXPECT_EQ(layout.lines.size(), 1u);
    LayoutRich("aaaa bbbb", 65, metrics, layout);
    EXPECT_EQ(layout.lines.size(), 2u);

    // A sprite is one line high and, for a square picture, as wide; an unknown one is not there.
    LayoutRich("x<sprite name=Coins>x", 0, metrics, layout);
    ASSERT_EQ(layout.runs.size(), 3u);
    EXPECT_TRUE(layout.runs[1].sprite);
    EXPECT_TRUE(layout.runs[1].emoji);
    EXPECT_FLOAT_EQ(layout.runs[1].width, 40);
    EXPECT_FLOAT_EQ(layout.width, 60);
    LayoutRich("x<size=50%><sprite name=Coins>", 0, metrics, layout);
    EXPECT_FLOAT_EQ(layout.width, 30);
    LayoutRich("x<sprite name=NoSuchSprite>x", 0, metrics, layout);
    EXPECT_FLOAT_EQ(layout.width, 20);

    // Shrinking scales the styled run with the base: 1.5 px wide in all fits 60 at px 40.
    RichText rich;
    ParseRichText("abcd<size=50%>efgh", 60, rich);
    LayoutTextInBox(rich.text, rich.spans, false, 60, false, 1.0f, true, {60, 100}, metrics, layout);
    EXPECT_EQ(layout.px, 40);
    ASSERT_EQ(layout.runs.size(), 2u);
    EXPECT_EQ(layout.runs[1].px, 20);
}

TEST(TextLayoutTest, NonsenseSizesLayOutNothing) {
    FakeMetrics metrics;
    TextLayout layout;
    for (float size : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        LayoutTextInBox("abc", false, size, true, 1.0f, true, {100, 100}, metrics, layout);
        EXPECT_TRUE(layout.lines.empty()) << size;
    }
}

}  // namespace
}  // namespace engine::render
