#include "engine/render/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::render {
namespace {

// Every code point is px/4 wide and a line is px tall (so at px 40: 10 per character, 40 per line).
class FakeMetrics : public TextMetrics {
public:
    float TextWidth(std::string_view run, bool, int px) override { return Count(run) * px / 4.0f; }
    float EmojiWidth(std::string_view run, int px) override { return Count(run) * px / 2.0f; }
    float LineHeight(bool, int px) override { return static_cast<float>(px); }
    float LineAdvance(bool, int px) override { return static_cast<float>(px); }

private:
    static float Count(std::string_view s) {
        float n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1.0f : 0.0f;
        return n;
    }
};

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
