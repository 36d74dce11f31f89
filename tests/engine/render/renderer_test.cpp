/*
 * Draws small frames and judges the renderer by the pixels they leave, mostly with tolerances that
 * allow for smoothed edges. In the fixture's tests Frame() clears to white, runs a drawing
 * function and captures the result, which At() and InkIn() then read, so a capture has to come
 * before either of them. Text tests also compare MeasureText with the place where the ink landed.
 * The tests after the fixture stand alone and cover missing fonts, font lookup and a renderer on a
 * real window.
 */
#include "engine/render/renderer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/sdl_renderer.h"
#include "support/temp_dir.h"

namespace engine::render {
namespace {

// One captured pixel, with channels from 0 to 255.
struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
    // Compares colour only and ignores alpha. A channel of 0.5 rounds to 128, so the default
    // tolerance accepts 122 to 134.
    bool Near(Color c, int tolerance = 6) const {
        auto near = [&](int v, float f) { return std::abs(v - static_cast<int>(std::lround(f * 255))) <= tolerance; };
        return near(r, c.r) && near(g, c.g) && near(b, c.b);
    }
    // Grey 66 adds up to 198 and counts, grey 67 does not. Pure red and pure blue add up to 255,
    // so coloured shapes are never taken for ink.
    bool Dark() const { return r + g + b < 200; }
    // Grey pixels have r == g == b; emoji are full of colour.
    bool Colourful() const { return std::max({r, g, b}) - std::min({r, g, b}) > 60; }
};

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};

class RendererTest : public ::testing::Test {
protected:
    static constexpr int kW = 320, kH = 240;

    void SetUp() override {
        std::string error;
        renderer_ = CreateSoftwareRenderer(kW, kH, &error);
        ASSERT_NE(renderer_, nullptr) << error;
    }
    // The captured surface is a plain SDL pointer owned by the fixture, so it is freed by hand
    // here and before every new capture.
    void TearDown() override {
        if (frame_) SDL_FreeSurface(frame_);
    }

    // Reaches CaptureFrame and GetStats on the SDL class. The cast is unchecked and relies on the
    // software renderer being an SdlRenderer.
    SdlRenderer& Sdl() { return static_cast<SdlRenderer&>(*renderer_); }

    // Draws one frame on white and keeps its pixels for At().
    void Frame(const std::function<void(Renderer&)>& draw) {
        renderer_->BeginFrame(kWhite);
        draw(*renderer_);
        renderer_->EndFrame();
        if (frame_) SDL_FreeSurface(frame_);
        std::string error;
        frame_ = Sdl().CaptureFrame(&error);
        ASSERT_NE(frame_, nullptr) << error;
    }

    // The pitch is in bytes and may be wider than the picture, so rows are stepped by pitch / 4
    // pixels. Each pixel is packed as alpha, red, green, blue from the top byte down. The caller
    // keeps x and y inside the frame.
    Pixel At(int x, int y) const {
        Uint32 p = static_cast<const Uint32*>(frame_->pixels)[y * (frame_->pitch / 4) + x];
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF),
                static_cast<int>(p >> 24)};
    }

    // Dark pixels inside a region, and their mean position.
    struct Ink {
        int count = 0;
        float meanX = 0, meanY = 0;
    };
    // Counts the pixels that pass the given test, dark ones by default. The region is cut to the
    // frame, and its right and bottom edges are not included.
    Ink InkIn(const Rect& r, bool (Pixel::*test)() const = &Pixel::Dark) const {
        Ink ink;
        for (int y = std::max(0, static_cast<int>(r.y)); y < std::min(kH, static_cast<int>(r.Bottom())); ++y) {
            for (int x = std::max(0, static_cast<int>(r.x)); x < std::min(kW, static_cast<int>(r.Right())); ++x) {
                if ((At(x, y).*test)()) {
                    ++ink.count;
                    ink.meanX += x;
                    ink.meanY += y;
                }
            }
        }
        // With no matching pixel the mean stays at 0,0 instead of dividing by zero.
        if (ink.count) {
            ink.meanX /= ink.count;
            ink.meanY /= ink.count;
        }
        return ink;
    }
    // The box lies within the frame count once InkIn has cut it, so the difference is the ink that
    // spilled out of it.
    int DarkOutside(const Rect& r) const { return InkIn({0, 0, kW, kH}).count - InkIn(r).count; }

    std::unique_ptr<Renderer> renderer_;
    SDL_Surface* frame_ = nullptr;
};

TEST_F(RendererTest, ShapesCoverWhereTheyShould) {
    struct Probe {
        int x, y;
        Color expected;
    };
    struct Case {
        const char* name;
        std::function<void(Renderer&)> draw;
        std::vector<Probe> probes;
    };
    // Probes sit just either side of an edge. The rounded rect spans columns 20 to 119, so 119 is
    // red and 121 white; pixel 21,21 is about 26 from the corner's centre at 40,40, beyond the
    // radius of 20. The arc starts at -90, the top, and sweeps 90 degrees to the right-hand side,
    // so the left and the bottom stay white.
    const Case cases[] = {
        {"rounded rect: centre filled, outside the corner arc untouched",
         [](Renderer& r) { r.FillRect({20, 20, 100, 60}, kRed, 20); },
         {{70, 50, kRed}, {21, 21, kWhite}, {20, 50, kRed}, {119, 50, kRed}, {121, 50, kWhite}, {70, 81, kWhite}}},
        {"fractional square corners",
         [](Renderer& r) { r.FillRect({10.5f, 10.5f, 50, 50}, kBlue); },
         {{11, 11, kBlue}, {35, 35, kBlue}, {9, 35, kWhite}}},
        {"circle",
         [](Renderer& r) { r.FillCircle({100, 100}, 30, kBlue); },
         {{100, 100, kBlue}, {100, 72, kBlue}, {76, 76, kWhite}, {100, 132, kWhite}}},
        {"stroke lies inside the rect and leaves the middle",
         [](Renderer& r) { r.StrokeRect({20, 20, 100, 100}, kRed, 4, 10); },
         {{21, 70, kRed}, {70, 22, kRed}, {70, 70, kWhite}, {18, 70, kWhite}, {26, 70, kWhite}}},
        {"arc covers its sweep only (clockwise from the top)",
         [](Renderer& r) { r.DrawArc({160, 120}, 50, 8, -90, 90, kBlue); },
         {{160, 70, kBlue}, {210, 120, kBlue}, {195, 85, kBlue}, {110, 120, kWhite}, {160, 170, kWhite},
          {160, 120, kWhite}}},
        {"gradient runs from top to bottom colour",
         [](Renderer& r) { r.FillVerticalGradient({0, 0, 100, 200}, kRed, kBlue); },
         {{50, 1, {0.99f, 0, 0.01f, 1}}, {50, 198, {0.01f, 0, 0.99f, 1}}, {50, 100, {0.5f, 0, 0.5f, 1}}}},
        {"shadow is solid inside and gone past the blur",
         [](Renderer& r) { r.DrawShadow({100, 60, 100, 100}, 12, 20, kBlack); },
         {{150, 110, kBlack}, {150, 175, kWhite}, {150, 40, kWhite}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame(c.draw);
        for (const Probe& p : c.probes) {
            const Pixel px = At(p.x, p.y);
            EXPECT_TRUE(px.Near(p.expected, 10)) << "at " << p.x << "," << p.y << ": " << px.r << " " << px.g << " " << px.b;
        }
    }
}

TEST_F(RendererTest, EdgesLandOnFractionalPositionsAlongTheirWholeLength) {
    // Black over white leaves the uncovered share as brightness. With 0.25 the left edge is at
    // 20.25, so column 20 is three quarters covered and reads about 64; the right edge is at
    // 280.25, so column 280 is one quarter covered and reads about 191.
    for (float frac : {0.0f, 0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(frac);
        Frame([&](Renderer& r) { r.FillRect({20 + frac, 20 + frac, 260, 180}, kBlack); });
        // The edge pixel is covered by the part of it inside the shape, the same all along the side.
        for (int along : {40, 110, 180}) {
            EXPECT_NEAR(At(20, along).r, 255 * frac, 8) << "left, row " << along;
            EXPECT_NEAR(At(280, along).r, 255 * (1 - frac), 8) << "right, row " << along;
            EXPECT_NEAR(At(along + 40, 20).r, 255 * frac, 8) << "top, column " << along + 40;
            // The next row is covered whole, so the soft edge must be one pixel wide and no more.
            EXPECT_NEAR(At(along + 40, 21).r, 0, 3) << "below the top edge, column " << along + 40;
        }
    }
    // Round edges: every pixel near the outline is covered by about the part of it inside the circle.
    const Vec2 c{160.25f, 120.6f};
    const float radius = 70.3f;
    Frame([&](Renderer& r) { r.FillCircle(c, radius, kBlack); });
    double worst = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Distance from the pixel's centre to the outline, negative inside the circle.
            const double d = std::hypot(x + 0.5 - c.x, y + 0.5 - c.y) - radius;
            // Further away than this a pixel is wholly inside or outside and says nothing about
            // the edge.
            if (std::fabs(d) > 1.5) continue;
            // Coverage estimated from the distance: half on the outline, full from 0.5 inside,
            // none from 0.5 outside.
            const double exact = std::clamp(0.5 - d, 0.0, 1.0);
            worst = std::max(worst, std::fabs((255 - At(x, y).r) / 255.0 - exact));
        }
    }
    EXPECT_LT(worst, 0.25);

    // A soft shadow fades over its blur width instead of stepping.
    Frame([](Renderer& r) { r.DrawShadow({40, 40, 200, 160}, 8, 16, kBlack); });
    // The scan crosses the shadow's right edge at 240. A hard edge would give hardly any
    // in-between values; a blur of 16 has to give at least eight.
    int greys = 0;
    for (int x = 230; x < 255; ++x) greys += At(x, 120).r > 20 && At(x, 120).r < 235 ? 1 : 0;
    EXPECT_GE(greys, 8);
}

TEST_F(RendererTest, ClipsNestAndIntersect) {
    Frame([](Renderer& r) {
        r.PushClip({0, 0, 100, 100});
        // Meets the outer clip in 50..100 on both axes, which is all that the blue fill may reach.
        r.PushClip({50, 50, 100, 100});
        r.FillRect({0, 0, kW, kH}, kBlue);  // lands in 50..100 only
        r.PopClip();
        r.FillRect({0, 0, 40, 40}, kRed);  // back to the outer clip
        // An empty intersection has to block drawing, not be taken for having no clip.
        r.PushClip({200, 200, 10, 10});    // no overlap with the outer clip: nothing at all
        r.FillRect({0, 0, kW, kH}, kBlack);
        r.DrawText("Clipped", {0, 0, kW, kH}, TextStyle{});
        r.PopClip();
        r.PopClip();
        r.PopClip();  // one too many is ignored
        // Lies outside every earlier clip, so it shows only if the pops above left the whole frame
        // open.
        r.FillRect({300, 0, 20, 20}, kRed);
    });
    EXPECT_TRUE(At(75, 75).Near(kBlue));
    EXPECT_TRUE(At(45, 75).Near(kWhite));
    EXPECT_TRUE(At(120, 75).Near(kWhite));
    EXPECT_TRUE(At(20, 20).Near(kRed));
    EXPECT_TRUE(At(205, 205).Near(kWhite));
    EXPECT_TRUE(At(310, 10).Near(kRed));
    // The black fill and the text under the empty clip would be the only dark pixels; the red and
    // blue shapes do not count as dark.
    EXPECT_EQ(InkIn({0, 0, kW, kH}).count, 0);
}

TEST_F(RendererTest, GlobalAlphaFadesShapesTextAndEmoji) {
    Frame([](Renderer& r) {
        r.SetGlobalAlpha(0.5f);
        // Drawn once with square and once with rounded corners, since both have to honour the
        // fade. Half-faded black on white reads about 128.
        r.FillRect({0, 0, 100, 100}, kBlack);
        r.FillRect({100, 0, 100, 100}, kBlack, 10);
        r.DrawText("WWWW", {0, 120, 160, 100}, TextStyle{.size = 60});
        r.DrawEmoji("🪙", {200, 120, 100, 100});
        r.SetGlobalAlpha(0);
        r.FillRect({0, 200, 50, 40}, kBlack);
    });
    EXPECT_TRUE(At(50, 50).Near({0.5f, 0.5f, 0.5f, 1}, 3));
    EXPECT_TRUE(At(150, 50).Near({0.5f, 0.5f, 0.5f, 1}, 3));
    EXPECT_TRUE(At(25, 220).Near(kWhite));
    // Faded text is never darker than half grey.
    int darkest = 255;
    for (int y = 120; y < 220; ++y)
        for (int x = 0; x < 160; ++x) darkest = std::min(darkest, At(x, y).r);
    // The lower bound shows that the fade reached the text, the upper one that the text was drawn
    // at all and its strokes are solid in the middle.
    EXPECT_GE(darkest, 120);
    EXPECT_LT(darkest, 140);
    EXPECT_GT(InkIn({200, 120, 100, 100}, &Pixel::Colourful).count, 0);
}

// A frame begun in a region redraws only there, however its draws push and pop clips, and keeps
// the last frame's pixels everywhere else.
TEST_F(RendererTest, AFrameInARegionLeavesTheRestOfTheLastFrame) {
    std::string error;
    auto fresh = CreateSoftwareRenderer(kW, kH, &error);
    ASSERT_TRUE(fresh) << error;
    EXPECT_FALSE(fresh->BeginFrameIn(kWhite, {0, 0, 10, 10})) << "no last frame to keep";

    Frame([](Renderer& r) { r.FillRect({0, 0, kW, kH}, kBlue); });
    // The region grows outward to whole pixels: the left edge 100.4 goes down to 100 and the right
    // edge 160.4 up to 161. Column 160 is therefore redrawn and column 161 keeps the blue of the
    // last frame.
    ASSERT_TRUE(renderer_->BeginFrameIn(kWhite, {100.4f, 50.6f, 60, 40}));  // whole pixels 100..160 x 50..90
    renderer_->PopClip();  // unmatched: must not free the draws from the region
    renderer_->FillRect({0, 0, kW, kH}, kRed);
    // A clip as large as the frame must still be held to the region, so the black stops at the
    // region's left edge, 100, as well as at 130.
    renderer_->PushClip({0, 0, kW, kH});
    renderer_->FillRect({0, 0, 130, kH}, kBlack);
    renderer_->PopClip();
    // A second region of the same frame, with nothing drawn in it: cleared.
    ASSERT_TRUE(renderer_->BeginFrameIn(kWhite, {10, 10, 20, 20}));
    // One EndFrame closes both regions.
    renderer_->EndFrame();
    // Captured by hand, because Frame() would begin a whole new frame and clear what this test
    // looks at.
    if (frame_) SDL_FreeSurface(frame_);
    frame_ = Sdl().CaptureFrame(&error);
    ASSERT_NE(frame_, nullptr) << error;

    EXPECT_TRUE(At(99, 70).Near(kBlue));
    EXPECT_TRUE(At(100, 70).Near(kBlack));
    EXPECT_TRUE(At(140, 70).Near(kRed));
    EXPECT_TRUE(At(160, 70).Near(kRed));
    EXPECT_TRUE(At(161, 70).Near(kBlue));
    EXPECT_TRUE(At(140, 49).Near(kBlue));
    EXPECT_TRUE(At(140, 50).Near(kRed));
    EXPECT_TRUE(At(140, 90).Near(kRed));
    EXPECT_TRUE(At(140, 91).Near(kBlue));
    EXPECT_TRUE(At(15, 15).Near(kWhite));
    EXPECT_TRUE(At(35, 15).Near(kBlue));
}

TEST_F(RendererTest, TextDrawsInsideItsBoxAndFollowsAlignment) {
    // The box is much larger than the text, so each change of alignment must move the mean
    // position of the ink by more than 40 pixels on both axes.
    const Rect box{20, 20, 280, 200};
    struct Case {
        HAlign h;
        VAlign v;
    };
    std::vector<RendererTest::Ink> inks;
    for (Case c : {Case{HAlign::Left, VAlign::Top}, Case{HAlign::Center, VAlign::Middle},
                   Case{HAlign::Right, VAlign::Bottom}}) {
        Frame([&](Renderer& r) { r.DrawText("Mergeshire", box, TextStyle{.size = 32, .hAlign = c.h, .vAlign = c.v}); });
        inks.push_back(InkIn(box));
        EXPECT_GT(inks.back().count, 100);
        // At this size the text fits, so ink outside the box would mean it was placed wrongly.
        EXPECT_EQ(DarkOutside(box), 0);
    }
    EXPECT_LT(inks[0].meanX + 40, inks[1].meanX);
    EXPECT_LT(inks[1].meanX + 40, inks[2].meanX);
    EXPECT_LT(inks[0].meanY + 40, inks[1].meanY);
    EXPECT_LT(inks[1].meanY + 40, inks[2].meanY);
    EXPECT_NEAR(inks[1].meanX, box.Center().x, 10);
}

TEST_F(RendererTest, TextColourAndBoldApply) {
    Frame([](Renderer& r) {
        r.DrawText("Red", {0, 0, 160, 120}, TextStyle{.size = 60, .color = kRed});
        r.DrawText("Bold", {160, 0, 160, 120}, TextStyle{.size = 40});
        r.DrawText("Bold", {160, 120, 160, 120}, TextStyle{.size = 40, .bold = true});
    });
    // Counts nearly pure red pixels; the paler ones on the smoothed edges are left out.
    auto red = [&] {
        int n = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) n += At(x, y).Near(kRed, 20) ? 1 : 0;
        return n;
    }();
    EXPECT_GT(red, 200);
    // Red blended into white keeps its red channel at 255, so the sum never falls under the dark
    // limit. Any dark pixel would come from text drawn in another colour.
    EXPECT_EQ(InkIn({0, 0, 160, 120}).count, 0);
    // Bold has to leave more than a quarter more ink than the same word at the same size.
    EXPECT_GT(InkIn({160, 120, 160, 120}).count, InkIn({160, 0, 160, 120}).count * 5 / 4);
}

TEST_F(RendererTest, WrapAndShrinkToFit) {
    const std::string sentence = "Merge three pots to brew a fresh pot of tea for the village";
    const TextStyle style{.size = 30};
    const Vec2 single = renderer_->MeasureText(sentence, style);
    // The third argument is the width to wrap at. Without it the text is measured unwrapped, and
    // with wrap off it has no effect on the width.
    const Vec2 wrapped = renderer_->MeasureText(sentence, style, 200);
    const Vec2 unwrapped = renderer_->MeasureText(sentence, TextStyle{.size = 30, .wrap = false}, 200);
    EXPECT_GT(single.x, 400);
    EXPECT_LE(wrapped.x, 200);
    EXPECT_GT(wrapped.y, single.y * 3);
    EXPECT_EQ(unwrapped.x, single.x);
    // A newline starts a new line even when no width is given.
    EXPECT_GT(renderer_->MeasureText("a\nb", style).y, single.y * 1.8f);
    EXPECT_EQ(renderer_->MeasureText("", style).y, 0);

    // Shrunk to fit, the text stays in a box it would overflow at full size.
    const Rect box{10, 10, 140, 60};
    Frame([&](Renderer& r) { r.DrawText(sentence, box, TextStyle{.size = 30, .shrinkToFit = true}); });
    EXPECT_GT(InkIn(box).count, 50);
    // The counterpart without shrinking has to spill over, or the box would be too roomy to show
    // that shrinking did anything.
    Frame([&](Renderer& r) { r.DrawText(sentence, box, TextStyle{.size = 30}); });
    EXPECT_GT(DarkOutside(box), 0);
}

TEST_F(RendererTest, EmojiDrawInColourAlsoInsideText) {
    // The two kinds of pixel tell the parts of a mixed line apart: emoji are found by their
    // colour, digits by their darkness.
    Frame([](Renderer& r) {
        r.DrawEmoji("🫖", {0, 0, 100, 100});
        r.DrawEmoji("👩‍🦰", {100, 0, 100, 100}, kWhite, 30);
        r.DrawText("🪙 120", {0, 120, 320, 100}, TextStyle{.size = 48});
        // Placed alone in its own square, so a single colourful pixel there would give it away.
        r.DrawEmoji("💎", {200, 0, 100, 100}, {1, 1, 1, 0});  // fully transparent tint
    });
    EXPECT_GT(InkIn({0, 0, 100, 100}, &Pixel::Colourful).count, 500);
    EXPECT_GT(InkIn({100, 0, 100, 100}, &Pixel::Colourful).count, 500);
    EXPECT_EQ(InkIn({200, 0, 100, 100}, &Pixel::Colourful).count, 0);
    EXPECT_GT(InkIn({0, 120, 320, 100}, &Pixel::Colourful).count, 200);  // the coin
    EXPECT_GT(InkIn({0, 120, 320, 100}).count, 100);                     // the digits
}

TEST_F(RendererTest, JoinedEmojiMeasureAsOne) {
    const TextStyle style{.size = 40};
    // The width of one plain emoji is the yardstick. A joined sequence has several code points;
    // drawn one by one they would come out about twice as wide, far beyond the 20 percent allowed.
    const float one = renderer_->MeasureText("👩", style).x;
    // Without an emoji font each width could be 0, and the comparisons below would then pass on
    // nothing.
    ASSERT_GT(one, 20);
    EXPECT_NEAR(renderer_->MeasureText("👩‍🦰", style).x, one, one * 0.2f);
    EXPECT_NEAR(renderer_->MeasureText("👨‍🍳", style).x, one, one * 0.2f);
    EXPECT_NEAR(renderer_->MeasureText("❤️", style).x, one, one * 0.2f);
    // Two emoji with no joiner between them must not be merged.
    EXPECT_NEAR(renderer_->MeasureText("🫖🫖", style).x, one * 2, one * 0.2f);
}

TEST_F(RendererTest, RichTextSizesAndSpritesTakeTheirSpace) {
    const TextStyle style{.size = 40};
    auto width = [&](std::string_view text) { return renderer_->MeasureText(text, style).x; };
    // Measured with its trailing space, so that subtracting it leaves the width of the last word
    // alone.
    const float head = width("1.2K ");
    const float full = width("1.2K coins");
    const Vec2 styled = renderer_->MeasureText("1.2K <size=70%>coins</size>", style);
    // Only the tagged word shrinks, to 70 percent of its own width, while the part before it keeps
    // its size.
    EXPECT_NEAR(styled.x - head, (full - head) * 0.7f, (full - head) * 0.1f);
    EXPECT_EQ(styled.y, renderer_->MeasureText("1.2K coins", style).y);  // the full-size run sets the line
    // With rich text off the tags are ordinary characters and take up room.
    EXPECT_GT(renderer_->MeasureText("1.2K <size=70%>coins</size>", TextStyle{.size = 40, .richText = false}).x, full);

    const float line = renderer_->MeasureText("x", style).y;
    // The second string is the first with the tag taken out, both spaces kept, so the difference
    // is the sprite alone: about as wide as a line is high.
    EXPECT_NEAR(width("Price: <sprite name=Coins> 120") - width("Price:  120"), line, line * 0.15f);
    // An unknown sprite name takes no room at all, so the widths match exactly.
    EXPECT_EQ(width("Price: <sprite name=Nope> 120"), width("Price:  120"));

    // An absolute size is in the text's own units, scaled like the base size: 20 units of a 40-unit text.
    const TextStyle scaled{.size = 80, .unitScale = 2};
    EXPECT_EQ(renderer_->MeasureText("a<size=20>bc</size>", scaled).x,
              renderer_->MeasureText("a<size=50%>bc", TextStyle{.size = 80}).x);
}

TEST_F(RendererTest, RichTextDrawsSpritesInlineFadesAlphaAndSharesTheBaseline) {
    // With text aligned left from x = 0, a measured width is also the column where the next piece
    // starts, and the checks below use it that way.
    const TextStyle left{.size = 30, .hAlign = HAlign::Left};
    Frame([&](Renderer& r) {
        r.DrawText("Price: <sprite name=Coins> 120", {0, 0, kW, 60}, left);
        r.DrawText("Price: <sprite name=Nope> 120", {0, 60, kW, 60}, left);
    });
    const Ink coin = InkIn({0, 0, kW, 60}, &Pixel::Colourful);
    EXPECT_GT(coin.count, 150);
    // The coin's mean column has to fall between the end of the word before it and the end of the
    // sprite.
    EXPECT_GT(coin.meanX, renderer_->MeasureText("Price: ", left).x);
    EXPECT_LT(coin.meanX, renderer_->MeasureText("Price: <sprite name=Coins>", left).x);
    // The middle of a box 60 pixels high.
    EXPECT_NEAR(coin.meanY, 30, 6);
    EXPECT_GT(InkIn({renderer_->MeasureText("Price: <sprite name=Coins>", left).x, 0, kW, 60}).count, 50);  // "120"
    EXPECT_EQ(InkIn({0, 60, kW, 60}, &Pixel::Colourful).count, 0);

    // The faded half is about 0xB4/255 as dark as the rest.
    const TextStyle big{.size = 48, .hAlign = HAlign::Left, .vAlign = VAlign::Top};
    // The column where the faded run ends and the solid one begins.
    const int split = static_cast<int>(renderer_->MeasureText("WWW", big).x);
    Frame([&](Renderer& r) { r.DrawText("<alpha=#B4>WWW</alpha>WWW", {0, 0, kW, 100}, big); });
    auto darkest = [&](int x0, int x1) {
        int v = 255;
        for (int y = 0; y < 100; ++y)
            for (int x = x0; x < x1; ++x) v = std::min(v, At(x, y).r);
        return v;
    };
    // 0xB4 is 180, so black ink faded by it over white leaves 255 - 180 = 75.
    EXPECT_NEAR(darkest(0, split), 255 * (1 - 0xB4 / 255.0f), 20);
    EXPECT_LT(darkest(split, kW), 20);

    // Capital H sits on the baseline: small and big ones end on the same row, the small one starts lower.
    const int bigWidth = static_cast<int>(renderer_->MeasureText("HH", big).x);
    Frame([&](Renderer& r) { r.DrawText("HH<size=50%>HH", {0, 0, kW, 100}, big); });
    // First and last row with a pixel darker than mid-grey between the two columns, or -1 for both
    // when there is none.
    auto rows = [&](int x0, int x1) {
        int first = -1, last = -1;
        for (int y = 0; y < 100; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (At(x, y).r < 128) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
            }
        }
        return std::pair{first, last};
    };
    const auto [bigTop, bigBottom] = rows(0, bigWidth);
    const auto [smallTop, smallBottom] = rows(bigWidth, kW);
    // Makes sure the small letters were found before their rows are compared.
    ASSERT_GE(smallTop, 0);
    EXPECT_NEAR(smallBottom, bigBottom, 1);
    EXPECT_GT(smallTop, bigTop + 10);
}

TEST_F(RendererTest, TextWithoutOurTagsDrawsTheSameWithRichTextOnOrOff) {
    // The strings cover what could go wrong when tags are looked for: plain words, emoji, lone
    // angle brackets, tags the renderer does not know, a size that is no number, and shrinking.
    auto draw = [](bool rich) {
        return [rich](Renderer& r) {
            const Color ink{0.2f, 0.16f, 0.12f, 1};
            r.DrawText("Merge three pots to brew tea", {0, 0, 160, 120}, TextStyle{.size = 24, .color = ink, .richText = rich});
            r.DrawText("Collect 🪙 120 ✨", {160, 0, 160, 60}, TextStyle{.size = 22, .bold = true, .richText = rich});
            r.DrawText("a < b and <3\n<b>not ours</b> <size=big>", {0, 120, kW, 60},
                       TextStyle{.size = 20, .hAlign = HAlign::Left, .richText = rich});
            r.DrawText("Shrink this long label down to fit", {0, 180, 120, 60},
                       TextStyle{.size = 30, .color = ink.WithAlpha(0.6f), .shrinkToFit = true, .richText = rich});
        };
    };
    // A copy, because the next Frame() frees the surface these pixels live in.
    auto pixels = [&] {
        const auto* p = static_cast<const Uint32*>(frame_->pixels);
        return std::vector<Uint32>(p, p + kH * (frame_->pitch / 4));
    };
    Frame(draw(false));
    const std::vector<Uint32> plain = pixels();
    // Two blank frames would be equal as well, so the first has to hold a fair amount of ink.
    EXPECT_GT(InkIn({0, 0, kW, kH}).count, 500);
    Frame(draw(true));
    EXPECT_TRUE(pixels() == plain);
}

TEST_F(RendererTest, RedrawingTheSameTextDoesNotRasteriseAgain) {
    // Mixes wrapping, shrinking, a lone emoji and rich text, so each of these has to find its
    // earlier result again.
    auto draw = [](Renderer& r) {
        r.DrawText("Level 12 🪙 450", {0, 0, 320, 60}, TextStyle{.size = 30});
        r.DrawText("A longer line that wraps around", {0, 60, 160, 120}, TextStyle{.size = 20, .shrinkToFit = true});
        r.DrawEmoji("⚡", {0, 180, 60, 60});
        r.DrawText("<sprite name=Coins> 1.2K <size=70%>coins</size>", {60, 180, 260, 60}, TextStyle{.size = 24});
    };
    Frame(draw);
    // Taken by value, so the later frames cannot change it. The counts add up over frames; equal
    // numbers after two more mean that nothing was rasterised or laid out anew.
    const auto first = Sdl().GetStats();
    // Without this the comparison would also hold for a renderer that draws no text.
    EXPECT_GT(first.textRasterised, 0u);
    Frame(draw);
    Frame(draw);
    const auto later = Sdl().GetStats();
    EXPECT_EQ(later.textRasterised, first.textRasterised);
    EXPECT_EQ(later.emojiRasterised, first.emojiRasterised);
    EXPECT_EQ(later.layoutsBuilt, first.layoutsBuilt);
}

TEST_F(RendererTest, BadInputDrawsNothingAndDoesNotCrash) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every draw with a colour uses black on the white frame, so anything that gets through shows
    // up as ink.
    Frame([&](Renderer& r) {
        r.FillRect({nan, 0, 10, 10}, kBlack);
        r.FillRect({0, 0, -10, 10}, kBlack);
        r.StrokeRect({0, 0, 10, 10}, kBlack, nan);
        r.DrawArc({10, 10}, 0, 4, 0, 90, kBlack);
        r.DrawArc({10, 10}, 5, 4, nan, 90, kBlack);
        r.DrawShadow({0, 0, 0, 0}, 4, 8, kBlack);
        r.DrawEmoji("", {0, 0, 10, 10});
        r.DrawEmoji("not an emoji", {0, 0, 10, 10});
        // Bytes that are not valid UTF-8, the last one a sequence cut short, together with a size
        // that is not a number.
        r.DrawText("\xFF\xFE\xC3", {0, 0, 100, 100}, TextStyle{.size = nan});
        r.DrawText("ok", {0, 0, 100, 100}, TextStyle{.size = -3});
        // Comes last so that it cannot hide a draw above that should have been refused by itself.
        r.SetGlobalAlpha(nan);
    });
    EXPECT_EQ(InkIn({0, 0, kW, kH}).count, 0);
}

TEST_F(RendererTest, SavesThePngOfTheLastFrame) {
    std::string error;
    test_support::TempDir dir("render_test");
    // Has to run before the first Frame(): with no finished frame the call must fail and say why.
    EXPECT_FALSE(renderer_->SavePng(dir / "never.png", &error));  // nothing drawn yet
    EXPECT_FALSE(error.empty());

    Frame([](Renderer& r) { r.FillRect({10, 20, 30, 40}, kRed); });
    const std::string path = (dir / "render_test_frame.png").string();
    ASSERT_TRUE(renderer_->SavePng(path, &error)) << error;
    // The message left by the failed call above has to be cleared by the one that succeeds.
    EXPECT_TRUE(error.empty());
    SDL_Surface* loaded = IMG_Load(path.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    // IMG_Load picks a pixel format to suit the file, so the picture is converted to a fixed one
    // before its pixels are compared as numbers.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(argb->w, kW);
    EXPECT_EQ(argb->h, kH);
    const Uint32* px = static_cast<const Uint32*>(argb->pixels);
    // Column 20, row 30 lies inside the rect and must be opaque red; column 5, row 5 below is the
    // white background. These are exact, since neither is near an edge.
    EXPECT_EQ(px[30 * (argb->pitch / 4) + 20], 0xFFFF0000u);
    EXPECT_EQ(px[5 * (argb->pitch / 4) + 5], 0xFFFFFFFFu);
    SDL_FreeSurface(argb);

    EXPECT_FALSE(renderer_->SavePng("/nonexistent-folder/sub/frame.png", &error));
    EXPECT_NE(error.find("frame.png"), std::string::npos) << error;
}

struct LogCapture {
    std::vector<std::string> errors;
    // Static so that it can serve as the callback, with the object passed through the user
    // pointer. The text is copied because the view need not outlive the call.
    static void Sink(PlatformLog::Level level, std::string_view message, void* user) {
        if (level == PlatformLog::Level::Error) static_cast<LogCapture*>(user)->errors.emplace_back(message);
    }
};

TEST(RendererFontsTest, MissingFontsLogOnceAndDrawNoText) {
    LogCapture capture;
    PlatformLog::SetTestSink(&LogCapture::Sink, &capture);
    PlatformLog::SetQuiet(true);
    std::string error;
    auto renderer = CreateSoftwareRenderer(100, 100, FontPaths{"/missing/a.ttf", {}, {}}, &error);
    // Unhooked before the first ASSERT, which could leave the test early with the sink still
    // pointing at a local that is gone.
    PlatformLog::SetTestSink(nullptr, nullptr);
    PlatformLog::SetQuiet(false);
    ASSERT_NE(renderer, nullptr) << error;
    // Several fonts are missing but there must be one message, and it has to name both the text
    // font and the emoji font.
    ASSERT_EQ(capture.errors.size(), 1u);
    EXPECT_NE(capture.errors[0].find("DejaVuSans.ttf"), std::string::npos) << capture.errors[0];
    EXPECT_NE(capture.errors[0].find("NotoColorEmoji.ttf"), std::string::npos) << capture.errors[0];

    EXPECT_EQ(renderer->MeasureText("Hello 🪙", TextStyle{}).x, 0);
    renderer->BeginFrame(kWhite);
    renderer->DrawText("Hello 🪙", {0, 0, 100, 100}, TextStyle{});
    renderer->DrawEmoji("🪙", {0, 0, 100, 100});
    renderer->FillRect({0, 0, 10, 10}, kBlack);  // shapes still work
    renderer->EndFrame();
    SDL_Surface* frame = static_cast<SdlRenderer&>(*renderer).CaptureFrame(&error);
    ASSERT_NE(frame, nullptr) << error;
    const Uint32* px = static_cast<const Uint32*>(frame->pixels);
    int dark = 0;
    // Indexes the pixels as one flat run, which relies on rows of exactly 100 pixels with no
    // padding. The black square of 10 by 10 gives the 100 dark pixels expected; a single glyph
    // would add to them.
    for (int i = 0; i < 100 * 100; ++i) dark += (px[i] & 0xFF) < 128 ? 1 : 0;
    SDL_FreeSurface(frame);
    EXPECT_EQ(dark, 100);
}

TEST(RendererFontsTest, FinderPrefersTheOverrideFolder) {
    test_support::TempDir temp("render_font_override");
    const std::filesystem::path& dir = temp.Path();
    // The bold font is copied under the regular font's name, so only that one file is overridden
    // and the others must still come from the system. The test needs the DejaVu and Noto fonts
    // installed at these paths.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", dir / kRegularFontFile,
                               std::filesystem::copy_options::overwrite_existing);
    const FontPaths paths = FindFonts(dir);
    EXPECT_EQ(paths.regular, dir / kRegularFontFile);
    EXPECT_EQ(paths.bold, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");  // not overridden: system
    // An override folder that does not exist falls back to the system font.
    EXPECT_EQ(FindFonts("/no/such/dir").emoji, "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
}

// The window path draws through a frame texture; the dummy video driver gives it a real window to do so.
TEST(WindowRendererTest, FollowsTheWindowSizeAndSavesItsFrame) {
    // Has to be set before the video subsystem starts, which is when SDL chooses its driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("render test", 0, 0, 120, 200, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner block ends the renderer's life before its window is destroyed.
        std::string error;
        auto renderer = CreateWindowRenderer(window, &error);
        ASSERT_NE(renderer, nullptr) << error;
        EXPECT_EQ(renderer->Size(), Vec2(120, 200));
        SDL_SetWindowSize(window, 150, 90);
        // The new size is reported at once, without waiting for a frame to begin.
        EXPECT_EQ(renderer->Size(), Vec2(150, 90));

        renderer->BeginFrame(kBlue);
        EXPECT_EQ(renderer->Size(), Vec2(150, 90));
        renderer->FillRect({0, 0, 10, 10}, kRed);
        renderer->EndFrame();
        SDL_Surface* frame = static_cast<SdlRenderer&>(*renderer).CaptureFrame(&error);
        ASSERT_NE(frame, nullptr) << error;
        EXPECT_EQ(frame->w, 150);
        EXPECT_EQ(frame->h, 90);
        const Uint32* px = static_cast<const Uint32*>(frame->pixels);
        // The mask drops alpha, so only the colour is compared: red inside the small rect, then
        // the blue clear colour at a point that lies within the resized frame but outside the old
        // width of 120 only if the column is past it.
        EXPECT_EQ(px[5 * (frame->pitch / 4) + 5] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(px[50 * (frame->pitch / 4) + 100] & 0xFFFFFF, 0x0000FFu);
        SDL_FreeSurface(frame);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace engine::render
