#include "engine/render/frame_presenter.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/sdl_renderer.h"

namespace engine::render {
namespace {

using Outcome = FramePresenter::Outcome;

constexpr int kW = 240, kH = 200;
constexpr Color kClear{1, 0.97f, 0.9f, 1};

// One draw of a test frame; frames are lists of these, drawn in order.
struct Shape {
    enum Kind { Fill, Round, Circle, Stroke, Shadow, Gradient, Arc, Emoji, Text, Clip, Unclip, Fade };
    Kind kind = Fill;
    Rect r;
    Color c{0.2f, 0.4f, 0.8f, 1};
    std::string s;
    float angle = 0;
};
using Frame = std::vector<Shape>;

void DrawFrame(Renderer& r, const Frame& frame) {
    for (const Shape& s : frame) {
        switch (s.kind) {
            case Shape::Fill: r.FillRect(s.r, s.c); break;
            case Shape::Round: r.FillRect(s.r, s.c, 12); break;
            case Shape::Circle: r.FillCircle(s.r.Center(), s.r.w * 0.5f, s.c); break;
            case Shape::Stroke: r.StrokeRect(s.r, s.c, 3, 8); break;
            case Shape::Shadow: r.DrawShadow(s.r, 10, 16, s.c); break;
            case Shape::Gradient: r.FillVerticalGradient(s.r, s.c, {1, 1, 1, 1}, 6); break;
            case Shape::Arc: r.DrawArc(s.r.Center(), s.r.w * 0.5f, 5, s.angle, 270, s.c); break;
            case Shape::Emoji: r.DrawEmoji(s.s, s.r, {1, 1, 1, s.c.a}, s.angle); break;
            case Shape::Text: {
                TextStyle style;
                style.size = 18;
                style.color = s.c;
                style.wrap = s.angle == 0;  // unwrapped text spills out of its box
                r.DrawText(s.s, s.r, style);
                break;
            }
            case Shape::Clip: r.PushClip(s.r); break;
            case Shape::Unclip: r.PopClip(); break;
            case Shape::Fade: r.SetGlobalAlpha(s.c.a); break;
        }
    }
}

// Overlapping shapes of every kind, a clipped group and a faded one.
Frame Base() {
    return {
        {Shape::Gradient, {0, 0, 240, 60}, {0.6f, 0.8f, 1, 1}},
        {Shape::Shadow, {20, 70, 90, 60}, {0, 0, 0, 0.3f}},
        {Shape::Round, {20, 70, 90, 60}, {1, 1, 1, 1}},
        {Shape::Emoji, {40, 75, 50, 50}, {1, 1, 1, 1}, "🫖"},
        {Shape::Text, {20, 130, 90, 24}, {0.2f, 0.1f, 0.1f, 1}, "Teapot 3"},
        {Shape::Circle, {130, 70, 50, 50}, {1, 0.5f, 0.2f, 0.8f}},
        {Shape::Stroke, {125, 65, 60, 60}, {0.1f, 0.1f, 0.1f, 1}},
        {Shape::Arc, {190, 20, 36, 36}, {0.9f, 0.3f, 0.1f, 1}, "", -90},
        {Shape::Clip, {120, 140, 100, 40}},
        {Shape::Fill, {100, 130, 80, 30}, {0.3f, 0.7f, 0.3f, 1}},
        {Shape::Emoji, {170, 135, 40, 40}, {1, 1, 1, 1}, "🌸", 20},
        {Shape::Unclip},
        {Shape::Fade, {}, {1, 1, 1, 0.5f}},
        {Shape::Fill, {10, 170, 60, 20}, {0.8f, 0.1f, 0.1f, 1}},
        {Shape::Fade, {}, {1, 1, 1, 1}},
        {Shape::Text, {60, 2, 100, 20}, {0, 0, 0, 1}, "🪙 120 coins", 1},
    };
}

SDL_Surface* Capture(SdlRenderer& r) {
    std::string error;
    SDL_Surface* s = r.CaptureFrame(&error);
    EXPECT_NE(s, nullptr) << error;
    return s;
}

// Pixels that differ between two captures of the same size, and the first of them.
struct Difference {
    int count = 0;
    int x = -1, y = -1;
};
Difference Compare(SDL_Surface* a, SDL_Surface* b) {
    Difference d;
    for (int y = 0; y < a->h; ++y) {
        const auto* ra = static_cast<const Uint32*>(a->pixels) + y * (a->pitch / 4);
        const auto* rb = static_cast<const Uint32*>(b->pixels) + y * (b->pitch / 4);
        for (int x = 0; x < a->w; ++x) {
            if (ra[x] == rb[x]) continue;
            if (d.count++ == 0) d.x = x, d.y = y;
        }
    }
    return d;
}

class FramePresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        target_ = CreateSoftwareRenderer(kW, kH, &error);
        reference_ = CreateSoftwareRenderer(kW, kH, &error);
        ASSERT_TRUE(target_ && reference_) << error;
    }

    Outcome Show(const Frame& frame, bool exposed = false) {
        DrawFrame(presenter_.Record(*target_, kClear), frame);
        return presenter_.Present(*target_, exposed);
    }

    // What the target holds must be what drawing the frame whole gives, to the bit.
    void ExpectShows(const Frame& frame, const std::string& what) {
        reference_->BeginFrame(kClear);
        DrawFrame(*reference_, frame);
        reference_->EndFrame();
        SDL_Surface* got = Capture(static_cast<SdlRenderer&>(*target_));
        SDL_Surface* want = Capture(static_cast<SdlRenderer&>(*reference_));
        ASSERT_TRUE(got && want);
        const Difference d = Compare(got, want);
        EXPECT_EQ(d.count, 0) << what << ": first stale pixel at " << d.x << "," << d.y;
        SDL_FreeSurface(got);
        SDL_FreeSurface(want);
    }

    std::unique_ptr<Renderer> target_, reference_;
    FramePresenter presenter_;
};

TEST_F(FramePresenterTest, AFrameThatDrawsWhatIsOnScreenIsNotDrawnAgain) {
    EXPECT_EQ(Show(Base()), Outcome::Redrawn);
    EXPECT_EQ(Show(Base()), Outcome::Unchanged);
    EXPECT_EQ(Show(Base()), Outcome::Unchanged);
    // An uncovered window gets the kept frame again, without drawing.
    EXPECT_EQ(Show(Base(), true), Outcome::ShownAgain);
    ExpectShows(Base(), "unchanged");

    // Draws nothing can see do not count: a faded-out shape, one outside its clip, an empty one.
    Frame hidden = Base();
    hidden.push_back({Shape::Fade, {}, {1, 1, 1, 0}});
    hidden.push_back({Shape::Round, {50, 50, 40, 40}, {1, 0, 0, 1}});
    hidden.push_back({Shape::Fade, {}, {1, 1, 1, 1}});
    hidden.push_back({Shape::Clip, {0, 0, 10, 10}});
    hidden.push_back({Shape::Fill, {100, 100, 40, 40}, {1, 0, 0, 1}});
    hidden.push_back({Shape::Unclip});
    hidden.push_back({Shape::Fill, {100, 100, 0, 40}, {1, 0, 0, 1}});
    EXPECT_EQ(Show(hidden), Outcome::Unchanged);

    // After the target was drawn on directly, the next frame is drawn whole.
    presenter_.Invalidate();
    EXPECT_EQ(Show(Base()), Outcome::Redrawn);
}

// Every kind of change, redrawn in part, leaves exactly the pixels of drawing the new frame whole.
TEST_F(FramePresenterTest, ChangesAreRedrawnInPartToTheSamePixelsAsAWholeFrame) {
    struct Case {
        const char* what;
        std::function<void(Frame&)> change;
    };
    const Case cases[] = {
        {"a shape moves over an emoji", [](Frame& f) { f[5].r.x -= 62.5f; }},
        {"a colour changes", [](Frame& f) { f[2].c = {1, 0.9f, 0.6f, 1}; }},
        {"a text changes", [](Frame& f) { f[4].s = "Teapot 4"; }},
        {"spilling text changes", [](Frame& f) { f.back().s = "🪙 1.2K coins and more"; }},
        {"an emoji turns", [](Frame& f) { f[10].angle = 35; }},
        {"an arc runs on", [](Frame& f) { f[7].angle = -30; }},
        {"a shape goes", [](Frame& f) { f.erase(f.begin() + 6); }},
        {"a shape comes in the middle", [](Frame& f) { f.insert(f.begin() + 3, {Shape::Circle, {60, 60, 40, 40}}); }},
        {"two overlapping shapes swap order", [](Frame& f) { std::swap(f[5], f[6]); }},
        {"the clip moves", [](Frame& f) { f[8].r.y -= 30; }},
        {"the fade changes", [](Frame& f) { f[12].c.a = 0.8f; }},
        {"a shape is dragged to the top", [](Frame& f) {
             Shape s = f[3];
             f.erase(f.begin() + 3);
             s.r.x += 90.25f;
             s.r.y += 40.5f;
             f.push_back(s);
         }},
    };
    for (const Case& c : cases) {
        Show(Base());
        Frame changed = Base();
        c.change(changed);
        EXPECT_EQ(Show(changed), Outcome::RedrawnInPart) << c.what;
        ExpectShows(changed, c.what);
        // And back again.
        Show(Base());
        ExpectShows(Base(), std::string(c.what) + ", undone");
    }
}

// Equal draws repeated in a frame: A B A C A and A C A B A have the same pairs of neighbours, but
// B and C overlap, so the two frames differ where they do.
TEST_F(FramePresenterTest, RepeatedEqualDrawsKeepTheirOrder) {
    const Shape a{Shape::Fill, {0, 0, 4, 4}, {0, 0, 0, 1}};
    const Shape b{Shape::Fill, {50, 50, 60, 60}, {1, 0, 0, 1}};
    const Shape c{Shape::Fill, {80, 80, 60, 60}, {0, 0, 1, 1}};
    const Frame first{a, b, a, c, a}, second{a, c, a, b, a};
    Show(first);
    EXPECT_NE(Show(second), Outcome::Unchanged);
    ExpectShows(second, "repeated draws reordered");
}

TEST_F(FramePresenterTest, AChangeTouchesOnlyItsOwnPlace) {
    Show(Base());
    Frame moved = Base();
    moved[13].r.x += 20;  // the faded bar at the bottom left
    ASSERT_EQ(Show(moved), Outcome::RedrawnInPart);
    ASSERT_EQ(presenter_.regions().size(), 1u);
    const Rect r = presenter_.regions()[0];
    EXPECT_GE(r.x, 0);
    EXPECT_LE(r.Right(), 100);
    EXPECT_GE(r.y, 160);

    // Changes far apart stay apart.
    Frame two = moved;
    two[13].r.x -= 20;
    two[7].angle = 0;  // the arc at the top right
    ASSERT_EQ(Show(two), Outcome::RedrawnInPart);
    EXPECT_EQ(presenter_.regions().size(), 2u);
    ExpectShows(two, "two changes");
}

TEST_F(FramePresenterTest, ANewSizeOrClearColourIsDrawnWhole) {
    Show(Base());
    DrawList& list = presenter_.Record(*target_, {0, 0, 0, 1});
    DrawFrame(list, Base());
    EXPECT_EQ(presenter_.Present(*target_, false), Outcome::Redrawn);

    DrawList before, after;
    before.Reset({100, 100}, target_.get());
    after.Reset({120, 100}, target_.get());
    std::vector<Rect> regions;
    EXPECT_FALSE(DrawList::ChangedRegions(before, after, *target_, regions));
}

}  // namespace
}  // namespace engine::render
