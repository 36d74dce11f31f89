// The window's change detection seen from the widgets: what a frame of the UI records decides
// whether it is drawn, and a frame drawn in part must look like one drawn whole.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/core/time.h"
#include "engine/render/frame_presenter.h"
#include "engine/render/sdl_renderer.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using namespace engine::ui;
using ui_test::Palette;
using Outcome = render::FramePresenter::Outcome;

// A quarter of the default portrait size each way, so one pixel covers four canvas units and a
// whole-frame comparison looks at 129,600 pixels.
constexpr int kW = 270, kH = 480;
// The presenter and the reference renderer must clear to the same colour, or each pixel the UI
// leaves bare would count as a difference.
constexpr Color kClear = Color::FromRgb(0xFFF6E5);

class UiRedrawTest : public ui_test::UiTest {
protected:
    // The card holds a shadowed shape, text and an emoji, and the badge stands apart on the
    // canvas, so a change can touch one small area. Two frames run before a test first presents.
    UiRedrawTest() : UiTest(ui_test::Portrait(kW, kH)) {
        Node* card = CreatePanel("Card", canvas, Palette::Panel, 24, 12);
        RectTransform::Of(card)->Anchor({0.5f, 0}, {0, 200}, {600, 400});
        label = CreateText("Label", card, "Teapot 3", 56);
        RectTransform::Of(label->node())->Anchor({0.5f, 1}, {0, -20}, {560, 90});
        picture = CreateEmoji("Picture", card, "🫖");
        RectTransform::Of(picture->node())->Anchor({0.5f, 0}, {0, 30}, {200, 200});
        badge = CreatePanel("Badge", canvas, Palette::Danger, 30);
        RectTransform::Of(badge)->Anchor({0, 1}, {80, -300}, {120, 120});
        Frames(2);
    }

    render::Renderer& Target() { return *app_.app().renderer(); }

    // One window frame: what the UI draws now, through the presenter.
    Outcome Present() {
        // The UI draws into the renderer that Record returns; Present then compares that record
        // with the previous one and reports whether the target was redrawn whole, in part or not
        // at all.
        UISystem::Draw(presenter.Record(Target(), kClear));
        return presenter.Present(Target(), false);
    }

    // The target holds exactly what drawing the UI whole gives.
    void ExpectWholeFramePixels(const std::string& what) {
        // The same UI state is drawn from nothing on a second renderer of equal size. No frame may
        // run between the Present and this call, or the two pictures could show different moments.
        std::string error;
        auto reference = render::CreateSoftwareRenderer(kW, kH, &error);
        ASSERT_TRUE(reference) << error;
        reference->BeginFrame(kClear);
        UISystem::Draw(*reference);
        reference->EndFrame();
        SDL_Surface* got = static_cast<render::SdlRenderer&>(Target()).CaptureFrame(&error);
        SDL_Surface* want = static_cast<render::SdlRenderer&>(*reference).CaptureFrame(&error);
        // A fatal assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(got && want) << error;
        int stale = 0;
        for (int y = 0; y < kH; ++y) {
            // The pitch counts bytes and the pixels are 32 bits wide, so it is divided by four
            // before it is added to a pixel pointer.
            const auto* a = static_cast<const Uint32*>(got->pixels) + y * (got->pitch / 4);
            const auto* b = static_cast<const Uint32*>(want->pixels) + y * (want->pitch / 4);
            // One differing channel is enough to count a pixel, with no tolerance: a partial
            // redraw must match a whole one bit for bit.
            for (int x = 0; x < kW; ++x) stale += a[x] != b[x];
        }
        EXPECT_EQ(stale, 0) << what;
        SDL_FreeSurface(got);
        SDL_FreeSurface(want);
    }

    // Carries the last presented frame from one call to the next. Each test gets a new fixture and
    // so a new presenter, which is why the first Present is a full redraw.
    render::FramePresenter presenter;
    Text* label = nullptr;
    Image* picture = nullptr;
    Node* badge = nullptr;
};

TEST_F(UiRedrawTest, AnUnchangedUiIsNotDrawnAgain) {
    EXPECT_EQ(Present(), Outcome::Redrawn);
    for (int i = 0; i < 3; ++i) {
        // Time moves on between the presents, so this also shows that passing frames alone do not
        // cause a redraw.
        Frames(5);
        EXPECT_EQ(Present(), Outcome::Unchanged) << "frame " << i;
    }
    // Setting a value to what it already is changes nothing on screen.
    label->text = "Teapot 3";
    RectTransform::Of(badge)->anchoredPosition = {80, -300};
    Frames();
    EXPECT_EQ(Present(), Outcome::Unchanged);
}

TEST_F(UiRedrawTest, ChangedTextColourPlaceOrVisibilityIsRedrawn) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The changes pile up, since none is undone before the next. Hiding the badge therefore comes
    // last, after the cases that recolour and move it.
    const Case cases[] = {
        {"text", [&] { label->text = "Teapot 4"; }},
        {"text colour", [&] { label->color = Palette::Danger; }},
        {"shape colour", [&] { badge->GetComponent<Image>()->color = Palette::Go; }},
        {"emoji", [&] { picture->emoji = "🌸"; }},
        {"position", [&] { RectTransform::Of(badge)->anchoredPosition.x += 7; }},
        {"size", [&] { RectTransform::Of(picture->node())->sizeDelta = {180, 180}; }},
        {"rotation", [&] { RectTransform::Of(picture->node())->localRotation = 12; }},
        {"group fade", [&] { canvas->AddComponent<CanvasGroup>()->alpha = 0.5f; }},
        {"hidden", [&] { badge->SetActive(false); }},
    };
    // Gives the presenter a frame to compare with; otherwise the first case would count as redrawn
    // whatever it changed.
    Present();
    for (const Case& c : cases) {
        c.change();
        Frames();
        // Either kind of redraw will do here, because how much of the window a change touches
        // differs from case to case; the pixels are what has to be right.
        EXPECT_NE(Present(), Outcome::Unchanged) << c.what;
        ExpectWholeFramePixels(c.what);
        Frames();
        // A second present without a change must find nothing to do, which shows that the redraw
        // also stored the new state.
        EXPECT_EQ(Present(), Outcome::Unchanged) << c.what << ", settled";
    }
}

TEST_F(UiRedrawTest, ARunningTweenRedrawsEveryFrameUntilItEnds) {
    Present();
    auto* rt = RectTransform::Of(badge);
    // The callbacks hold a bare pointer to the badge's transform, so the badge has to outlive the
    // tween. The 0.25 seconds must also outlast the eleven frames run before the mid-tween check.
    tween::TweenManager::Instance().To([rt] { return rt->anchoredPosition; },
                                       [rt](Vec2 p) { rt->anchoredPosition = p; }, Vec2{300, -300}, 0.25f);
    Frames();
    for (int i = 0; i < 10; ++i) {
        Frames();
        // Only the small badge moves, so each frame has to be redrawn in part: a whole redraw
        // would fail here just as a missed one would.
        EXPECT_EQ(Present(), Outcome::RedrawnInPart) << "frame " << i;
    }
    // After ten partial redraws in a row, a trail left at an earlier badge position would show up
    // as differing pixels.
    ExpectWholeFramePixels("mid-tween");
    // Runs past the end of the tween, and the present after it brings the badge's last move to the
    // target. Only then can the final check expect an unchanged frame.
    Frames(30);
    Present();
    ExpectWholeFramePixels("after the tween");
    Frames();
    EXPECT_EQ(Present(), Outcome::Unchanged);
}

}  // namespace
