/*
 * Checks how tagged text is parsed into clean text plus styled spans, and how sprite names resolve
 * to emoji. The first test runs a table of raw strings through ParseRichText and compares text and
 * spans. The second reads and changes the sprite registry, which is shared by the whole test
 * program, so both tests need the sprites that the test environment registers before any test
 * runs.
 */
#include "engine/render/rich_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::render {
namespace {

// 180 / 255, about 0.706: the opacity expected for hex B4 in either letter case.
constexpr float kB4 = 0xB4 / 255.0f;

TEST(RichTextTest, TagsBecomeStyledSpans) {
    struct Case {
        std::string raw;
        std::string text;
        // Offsets and lengths count bytes of the cleaned text, not of raw.
        std::vector<RichSpan> spans;  // empty: one plain span over the whole text
    };
    // Four bytes in UTF-8, so in "<sprite name=Coins> 120" the text after the sprite starts at
    // offset 4.
    const std::string coin = "\U0001FA99";
    const Case cases[] = {
        {"plain", "plain", {}},
        {"1.2K <size=70%>coins</size>", "1.2K coins", {{0, 5}, {5, 5, 0.7f}}},
        {"<size=50%>a<size=50%>b</size>c</size>d", "abcd", {{0, 1, 0.5f}, {1, 1, 0.25f}, {2, 1, 0.5f}, {3, 1}}},
        {"<size=20>a<size=50%>b</size></size>c", "abc", {{0, 1, 0.5f}, {1, 1, 0.25f}, {2, 1}}},  // base 40
        {"<SIZE=150%>a", "a", {{0, 1, 1.5f}}},
        {"<alpha=#B4>fade</alpha> back", "fade back", {{0, 4, 1, kB4}, {4, 5}}},
        {"<alpha=#b4>a<size=50%>b<alpha=#FF>c", "abc", {{0, 1, 1, kB4}, {1, 1, 0.5f, kB4}, {2, 1, 0.5f}}},
        {"<sprite name=Coins> 120", coin + " 120", {{0, 4, 1, 1, true}, {4, 4}}},
        {"<size=50%><sprite name=\"Coins\"><sprite name=Coins>", coin + coin, {{0, 4, 0.5f, 1, true}, {4, 4, 0.5f, 1, true}}},
        {"<sprite name=Nope> x", " x", {}},       // unknown sprite: nothing at all
        {"</size>x</alpha>", "x", {}},            // closing what is not open changes nothing
        {"<alpha=#FF>x<size=100%>y", "xy", {}},  // styles that change nothing stay plain
        // Not ours, or malformed: kept as written.
        {"<3", "<3", {}},
        {"a < b", "a < b", {}},
        {"<b>bold</b>", "<b>bold</b>", {}},
        {"<size=>x", "<size=>x", {}},
        {"<size=-5%>x", "<size=-5%>x", {}},
        {"<size=0>x", "<size=0>x", {}},
        {"<size=1e3>x", "<size=1e3>x", {}},
        {"<size=70%x", "<size=70%x", {}},
        {"<alpha=#B>x", "<alpha=#B>x", {}},
        {"<alpha=#GG>x", "<alpha=#GG>x", {}},
        {"<alpha=B4>x", "<alpha=B4>x", {}},
        {"<sprite>x", "<sprite>x", {}},
        {"<sprite name=>x", "<sprite name=>x", {}},
        {"<spritename=Coins>", "<spritename=Coins>", {}},
        {"<sprite name=\"Co\"ins\">", "<sprite name=\"Co\"ins\">", {}},
        {"<3 <size=50%>a", "<3 a", {{0, 3}, {3, 1, 0.5f}}},  // a stray '<' does not swallow the next tag
        {"<<size=50%>a", "<a", {{0, 1}, {1, 1, 0.5f}}},
    };
    for (const Case& c : cases) {
        RichText rich;
        // At base 40, <size=20> gives scale 20 / 40 = 0.5, and a nested 50% multiplies that to
        // 0.25.
        ParseRichText(c.raw, 40, rich);
        EXPECT_EQ(rich.text, c.text) << c.raw;
        // Unstyled text may come back with no spans or with one plain span, so comparing with the
        // empty list would be too strict.
        if (c.spans.empty()) {
            EXPECT_TRUE(rich.Plain()) << c.raw;
            if (!rich.spans.empty()) {
                EXPECT_EQ(rich.spans[0].length, c.text.size()) << c.raw;
            }
        } else {
            EXPECT_EQ(rich.spans, c.spans) << c.raw;
        }
    }
}

TEST(RichTextTest, SpriteRegistryMapsNamesAndCountsChanges) {
    EXPECT_EQ(FindSprite("Heart"), "\u2764\uFE0F");
    EXPECT_EQ(FindSprite("Energy"), "\u26A1");
    EXPECT_EQ(FindSprite("coins"), "");  // names are exact

    const std::uint32_t before = SpriteRegistryVersion();
    RegisterSprite("Teapot", "\U0001FAD6");
    // Only a difference matters here, not the direction or size of the step.
    EXPECT_NE(SpriteRegistryVersion(), before);
    RichText rich;
    ParseRichText("<sprite name=Teapot>", 40, rich);
    EXPECT_EQ(rich.text, "\U0001FAD6");
    RegisterSprite("Teapot", "");
    // Reuses rich, which still holds the teapot, so this also requires parsing to replace earlier
    // output.
    ParseRichText("<sprite name=Teapot>", 40, rich);
    EXPECT_EQ(rich.text, "");
}

}  // namespace
}  // namespace engine::render
