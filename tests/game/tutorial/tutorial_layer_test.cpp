// The tutorial layer over a small interface: lifting elements above the dim and putting them
// back exactly, the spotlight's hole and which taps it lets through, and the hand's drag loop.
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/time.h"
#include "engine/ui/ui_system.h"
#include "game/core/ref.h"
#include "game/tutorial/base_tutorial.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/tutorial/tutorial_speech_bubble.h"
#include "support/temp_dir.h"
#include "tutorial_layer_fixture.h"

namespace game::tutorial_test {
namespace {

// Everything a reset has to restore. The defaulted comparison is exact, floats included, and
// compares the parent by address, so a lift has to put the saved values back rather than recompute
// close ones.
struct Placement {
    Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta, localScale;
    float localRotation;
    engine::Node* parent;
    int sibling;
    bool operator==(const Placement&) const = default;
};
// The initialiser follows the declaration order of Placement. Most members are Vec2, so two
// swapped entries would still compile and compare the wrong fields.
Placement PlacementOf(const RectTransform* rt) {
    return {rt->anchorMin,  rt->anchorMax,     rt->pivot,           rt->anchoredPosition, rt->sizeDelta,
            rt->localScale, rt->localRotation, rt->node()->parent(), rt->node()->SiblingIndex()};
}
// For rectangles that come out of layout and transform arithmetic, where rounding is expected;
// stored fields are compared exactly through Placement instead.
void ExpectNear(const Rect& a, const Rect& b, float tolerance = 0.01f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
    EXPECT_NEAR(a.h, b.h, tolerance);
}
// A destroyed node stays among its parent's children until the frame ends, so those are left out
// of the count.
int Dummies(const engine::Node* parent) {
    int n = 0;
    for (const auto& c : parent->children())
        n += !c->IsDestroyed() && c->name() == TutorialCanvasController::DUMMY_NAME;
    return n;
}

TEST_F(TutorialLayerTest, ALiftedElementKeepsItsPlaceOnScreenAndComesBackExactly) {
    struct Case {
        const char* name;
        bool fromRow;
        bool createDummy;
    };
    for (const Case c : {Case{"row, stand-in", true, true}, Case{"row, no stand-in", true, false},
                         Case{"free, stand-in", false, true}, Case{"free, no stand-in", false, false}}) {
        SCOPED_TRACE(c.name);
        RectTransform* element = c.fromRow ? RowButton("Play") : free;
        engine::Node* oldParent = element->node()->parent();
        // Taken before the lift: the old parent, index and rectangles can't be read from the
        // element once it hangs under liftedRoot.
        const Placement before = PlacementOf(element);
        const Rect onScreen = element->worldRect();
        const Rect neighbour = RowButton("Map")->worldRect();

        layer->ActivateTutorialCanvas(element, c.createDummy, true);
        app.RunFrames(2);
        EXPECT_EQ(element->node()->parent(), layer->liftedRoot);
        EXPECT_TRUE(layer->IsLayerEnabled());
        ExpectNear(element->worldRect(), onScreen);
        EXPECT_EQ(Dummies(oldParent), c.createDummy ? 1 : 0);
        if (c.createDummy) {
            const auto* dummy = RectTransform::Of(oldParent->GetChild(static_cast<size_t>(before.sibling)));
            EXPECT_EQ(dummy->node()->name(), TutorialCanvasController::DUMMY_NAME);
            EXPECT_EQ(dummy->pivot, before.pivot);
            EXPECT_EQ(dummy->localScale, before.localScale);
            EXPECT_EQ(dummy->localRotation, before.localRotation);
            // The row keeps its gap: the button after it has not moved.
            ExpectNear(RowButton("Map")->worldRect(), neighbour);
        }
        EXPECT_EQ(layer->LiftedElements(), std::vector<RectTransform*>{element});

        layer->ResetTutorialCanvas();
        EXPECT_EQ(PlacementOf(element), before);
        EXPECT_FALSE(layer->IsLayerEnabled());
        EXPECT_FALSE(layer->spotlight->IsShown());
        app.RunFrames(1);
        EXPECT_EQ(PlacementOf(element), before);
        EXPECT_EQ(Dummies(oldParent), 0);
        ExpectNear(element->worldRect(), onScreen);

        // A second reset has nothing left to put back, even when the element moved since.
        element->anchoredPosition = {5, 5};
        layer->ResetTutorialCanvas();
        EXPECT_EQ(element->anchoredPosition, (Vec2{5, 5}));
        // Undoes the test's own move; otherwise the next round would take (5, 5) as the place to
        // come back to.
        element->anchoredPosition = before.anchoredPosition;
        app.RunFrames(1);
    }
}

// Lifts out of sibling order, "Play" (1) before "Shop" (0), so putting elements back must work
// from their saved places and not from the order of the calls.
TEST_F(TutorialLayerTest, SeveralElementsFromOneParentGoBackToTheirOwnIndices) {
    engine::Node* lastSibling = row->GetChild(2);
    layer->ActivateTutorialCanvas(RowButton("Play"));
    layer->ActivateTutorialCanvas(RowButton("Shop"));
    layer->ActivateTutorialCanvas(RowButton("Shop"));  // lifted already
    app.RunFrames(1);
    EXPECT_EQ(layer->LiftedElements().size(), 2u);
    layer->ResetTutorialCanvas();
    ASSERT_EQ(row->childCount(), 5u);  // the stand-ins go at the end of the frame
    app.RunFrames(1);
    ASSERT_EQ(row->childCount(), 3u);
    EXPECT_EQ(row->GetChild(0)->name(), "Shop");
    EXPECT_EQ(row->GetChild(1)->name(), "Play");
    EXPECT_EQ(row->GetChild(2), lastSibling);
}

TEST_F(TutorialLayerTest, AButtonJustAddedToARowIsPlacedWhereTheRowPutsItsStandIn) {
    // Lifted in the frame it was made: the row has not laid it out yet.
    auto* fresh = engine::ui::CreateButton("Gift", row, "Gift", engine::Color::FromRgb(0x3E9A47), 40);
    auto* rt = RectTransform::Of(fresh->node());
    rt->SetSize({220, 120});
    layer->ActivateTutorialCanvas(rt);
    app.RunFrames(2);
    // Index 3, since the new button was added after "Shop", "Play" and "Map".
    const auto* dummy = RectTransform::Of(row->GetChild(3));
    ASSERT_EQ(dummy->node()->name(), TutorialCanvasController::DUMMY_NAME);
    EXPECT_GT(dummy->worldRect().x, RowButton("Map")->worldRect().Right());
    ExpectNear(rt->worldRect(), dummy->worldRect());
    layer->ResetTutorialCanvas();
    app.RunFrames(1);
    EXPECT_EQ(rt->node()->parent(), row);
    EXPECT_EQ(rt->node()->SiblingIndex(), 3);
}

// Three fates in one reset: an element that is gone, one that lives but has no parent to return
// to, and one that must still go back although the others could not.
TEST_F(TutorialLayerTest, ResetSkipsAnElementThatDiedAndDestroysOneWhoseParentDied) {
    // Ref turns false when its target is destroyed, so the checks after the reset do not touch a
    // dead pointer.
    Ref<RectTransform> gone = RowButton("Shop");
    Ref<RectTransform> orphan = free;
    Ref<RectTransform> kept = RowButton("Map");
    engine::Node* panel = free->node()->parent();
    Placement keptBefore = PlacementOf(kept.get());
    keptBefore.sibling = 1;  // the dead button before it no longer counts
    for (RectTransform* e : {gone.get(), orphan.get(), kept.get()}) layer->ActivateTutorialCanvas(e);
    app.RunFrames(1);
    engine::Node::Destroy(gone->node());
    // The claim button was a child of this panel but now hangs under liftedRoot, so it outlives
    // the panel. Resetting then has to destroy it, or it would stay on the layer for good.
    engine::Node::Destroy(panel);
    app.RunFrames(1);
    ASSERT_TRUE(orphan);

    layer->ResetTutorialCanvas();
    EXPECT_FALSE(orphan);
    EXPECT_EQ(PlacementOf(kept.get()), keptBefore);
    app.RunFrames(1);
    EXPECT_EQ(Dummies(row), 0);
    EXPECT_TRUE(layer->liftedRoot->children().empty());
}

TEST_F(TutorialLayerTest, TheHoleLetsTapsThroughOnItsLeftAndTopEdgesOnly) {
    // Spans x from 200 up to but not including 500, and y from 400 up to but not including 600. So
    // (200, 500) passes, (500, 500) is caught and (499, 599) still passes.
    const Rect hole{200, 400, 300, 200};
    struct Case {
        const char* name;
        Vec2 at;
        bool caught;
    };
    const std::vector<Case> cases = {
        {"centre", {350, 500}, false},       {"left edge", {200, 500}, false},
        {"top edge", {350, 400}, false},     {"right edge", {500, 500}, true},
        {"bottom edge", {350, 600}, true},   {"just inside the right", {499, 599}, false},
        {"left of the hole", {199, 500}, true}, {"far away", {900, 1700}, true},
    };
    RectTransform* lifted = RowButton("Play");
    layer->ActivateTutorialCanvas(lifted, true, true);
    layer->spotlight->Show(hole);
    app.RunFrames(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asks the mask directly; the tap below goes through the event system. Both must agree,
        // and the board's counter shows whether the tap really arrived.
        EXPECT_EQ(layer->spotlight->CatchesTap(c.at), c.caught);
        const int taps = boardTaps;
        const std::string hit = TapAt(c.at);
        EXPECT_EQ(Caught(hit), c.caught) << hit;
        EXPECT_EQ(boardTaps, taps + (c.caught ? 0 : 1));
    }
    // The lifted button stays tappable above the dim; with no hole every other tap is caught.
    EXPECT_EQ(TapAt(*layer->PointOf(lifted)), "UI/Tutorial/Lifted/Play");
    layer->spotlight->Show();
    app.RunFrames(1);
    for (const auto& c : cases) EXPECT_TRUE(Caught(TapAt(c.at))) << c.name;
}

TEST_F(TutorialLayerTest, AHoleWithNoAreaIsRefusedAndNeverCatchesEveryTap) {
    // Zero width, zero height, a negative width and NaN. NaN needs its own case because every
    // ordered comparison with it is false, so a test such as w <= 0 would accept it.
    const std::vector<Rect> holes = {{300, 500, 0, 100}, {300, 500, 100, 0}, {300, 500, -10, 40},
                                     {300, 500, NAN, 40}};
    for (const Rect& hole : holes) {
        logs.Clear();
        layer->spotlight->Show();  // fully dimmed before: the refused hole must not leave it so
        layer->spotlight->Show(hole);
        app.RunFrames(1);
        EXPECT_FALSE(layer->spotlight->IsShown());
        // Cleared for each hole, so this is one message per refused call, even after a frame has
        // run.
        EXPECT_EQ(logs.Count("[Tutorial] spotlight hole has no area"), 1);
        const int taps = boardTaps;
        // A refused hole hides the mask altogether, so the tap reaches the board instead of
        // leaving the player behind a full dim with no way through.
        EXPECT_FALSE(Caught(TapAt({300, 520})));
        EXPECT_EQ(boardTaps, taps + 1);
    }
}

TEST_F(TutorialLayerTest, OnlyALaterShowMorphsTheHole) {
    auto* mask = layer->spotlight;
    const Rect a{100, 100, 200, 200}, b{500, 900, 400, 100};
    // Animation is asked for, but nothing was shown before, so there is no earlier hole to start
    // from and the mask jumps straight to a.
    mask->Show(a, true, 0.5f);
    EXPECT_FALSE(mask->IsMorphing());
    EXPECT_EQ(mask->CurrentHole(), a);

    mask->Show(b, true, 0.5f);
    EXPECT_TRUE(mask->IsMorphing());
    app.RunSeconds(0.25);
    // Each corner moves on a straight line: halfway, both corners are halfway.
    const Rect mid = *mask->CurrentHole();
    // Progress is recovered from the left edge and then applied to the other edges. At exactly
    // half, x is 300, y 500, right 600 and bottom 650; the wide range for t leaves room for frame
    // steps.
    const float t = (mid.x - a.x) / (b.x - a.x);
    EXPECT_GT(t, 0.4f);
    EXPECT_LT(t, 0.6f);
    EXPECT_NEAR(mid.y, engine::Lerp(a.y, b.y, t), 0.01f);
    EXPECT_NEAR(mid.Right(), engine::Lerp(a.Right(), b.Right(), t), 0.01f);
    EXPECT_NEAR(mid.Bottom(), engine::Lerp(a.Bottom(), b.Bottom(), t), 0.01f);
    // 0.25 + 0.3 seconds is past the 0.5 asked for, and the hole must then equal b exactly, not
    // just come near it.
    app.RunSeconds(0.3);
    EXPECT_FALSE(mask->IsMorphing());
    EXPECT_EQ(mask->CurrentHole(), b);

    // No time to morph, no animation asked, or shown again after hiding: the end at once.
    mask->Show(a, true, 0);
    EXPECT_EQ(mask->CurrentHole(), a);
    mask->Show(b, false);
    EXPECT_EQ(mask->CurrentHole(), b);
    // Hiding drops the old hole as a starting point, so the next Show does not morph from b.
    mask->Hide();
    mask->Show(a);
    EXPECT_FALSE(mask->IsMorphing());
    EXPECT_EQ(mask->CurrentHole(), a);
}

TEST_F(TutorialLayerTest, TheDragLoopRepeatsEveryPressMoveReleaseAndRest) {
    for (float d : {0.8f, 0.5f}) {
        SCOPED_TRACE(d);
        // Press, drag, release and rest. With d = 0.8 a round takes about 1.97 seconds, with d =
        // 0.5 about 1.67.
        const double period = 1.0 / 3.0 + d + 1.0 / 3.0 + 0.5;
        std::vector<double> starts;
        std::vector<bool> dragAtStart;
        // Subscribed before the loop starts, so the first press is recorded too. The handler also
        // notes whether the drag flag is already set when the state is entered.
        auto token = layer->pointer->stateEntered.Subscribe([&](const std::string& state) {
            if (state != TutorialPointer::DRAG_START) return;
            starts.push_back(engine::Time::time);
            dragAtStart.push_back(layer->pointer->Drag());
        });
        const Vec2 a{200, 1400}, b{800, 600};
        layer->ActivateDragLoopPointer(a, b, d);
        EXPECT_TRUE(layer->IsLayerEnabled());
        // The last child of the layer, so that the hand is drawn over everything else there.
        EXPECT_EQ(layer->pointer->node()->SiblingIndex(), static_cast<int>(layer->node()->childCount()) - 1);
        EXPECT_EQ(layer->pointer->Target(), a);
        // Pressed at a for a third of a second, then on the way.
        app.RunSeconds(1.0 / 3.0 + d / 2);
        EXPECT_TRUE(layer->pointer->Drag());
        const Vec2 half = layer->pointer->Target();
        // Halfway is (500, 1000). At d = 0.5 the hand covers 1600 units a second vertically, 25 in
        // one step of 1/64 second, so 40 allows for a step of timing error.
        EXPECT_NEAR(half.x, (a.x + b.x) / 2, 40);
        EXPECT_NEAR(half.y, (a.y + b.y) / 2, 40);
        // Let go at b.
        app.RunSeconds(d / 2 + 0.1);
        EXPECT_FALSE(layer->pointer->Drag());
        EXPECT_EQ(layer->pointer->Target(), b);

        // Three more periods after the first round's drag give at least four starts. Each is
        // measured from the first, not from the one before, so a small error that adds up every
        // round would exceed the one-step tolerance.
        app.RunSeconds(3 * period);
        ASSERT_GE(starts.size(), 4u);
        for (size_t i = 1; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i] - starts[0], static_cast<double>(i) * period, app.fixedStep() * 1.01) << i;
        for (bool drag : dragAtStart) EXPECT_TRUE(drag);

        layer->StopDragLoopPointer();
        const size_t count = starts.size();
        app.RunSeconds(2 * period);
        EXPECT_EQ(starts.size(), count);
        EXPECT_FALSE(layer->pointer->Drag());
        // The handler refers to vectors local to this round, so it must be removed before they go
        // out of scope.
        layer->pointer->stateEntered.Unsubscribe(token);
        layer->ResetTutorialCanvas();
        EXPECT_FALSE(layer->pointer->IsShown());
    }
}

// The smallest concrete tutorial: the hooks do nothing, and the class name is what the automation
// state reports as active.
class StepTutorial : public BaseTutorial {
public:
    std::string ClassName() const override { return "SpawnerRewardTutorial"; }

protected:
    void OnInitialised() override {}
    void OnStarted() override {}
    void OnFinished() override {}
};

TEST_F(TutorialLayerTest, TheDimFadesInAndTheStateShowsTheStepInReferenceUnits) {
    RegisterTutorial();
    auto* controller = engine::Node::Create("Tutorials")->AddComponent<TutorialController>();
    auto* step = controller->node()->AddComponent<StepTutorial>();
    controller->tutorials.emplace_back(step);
    controller->canvasController = layer;
    controller->Init();
    // Takes a new snapshot at each call, so every check below sees the state of that moment.
    const auto state = [] { return engine::automation::AutomationState::SectionSnapshot("tutorial"); };
    EXPECT_EQ(state()["active"], nullptr);
    EXPECT_EQ(state()["pointer"], nullptr);
    EXPECT_EQ(state()["spotlight"], nullptr);

    step->StartTutorial();
    RectTransform* play = RowButton("Play");
    layer->ActivateTutorialCanvas(play, true, true);
    EXPECT_TRUE(layer->spotlight->IsShown());
    // The layer is shown at once but still fully transparent. After 0.15 seconds the fade is
    // partway, and after 0.35 it must have ended at exactly 1.
    EXPECT_EQ(layer->dimGroup->alpha, 0);
    app.RunSeconds(0.15);
    EXPECT_GT(layer->dimGroup->alpha, 0.2f);
    EXPECT_LT(layer->dimGroup->alpha, 0.8f);
    app.RunSeconds(0.2);
    EXPECT_EQ(layer->dimGroup->alpha, 1);

    layer->spotlight->Show(Rect{100, 200, 300, 400}, false);
    layer->ActivatePointer({250, 400}, TutorialPointer::SWIPE_UP);
    const auto s = state();
    EXPECT_EQ(s["active"], "SpawnerRewardTutorial");
    // The screen is half size, so pixels would read 50, 100, 150, 200. The state must give canvas
    // units whatever the window size.
    EXPECT_EQ(s["spotlight"], (nlohmann::json{{"x", 100}, {"y", 200}, {"w", 300}, {"h", 400}}));
    EXPECT_EQ(s["lifted"], nlohmann::json::array({"UI/Tutorial/Lifted/Play"}));
    EXPECT_EQ(s["pointer"]["x"], 250);
    EXPECT_EQ(s["pointer"]["y"], 400);
    EXPECT_EQ(s["pointer"]["animation"], "Swipe Up");

    step->FinishTutorial();
    layer->ResetTutorialCanvas();
    EXPECT_EQ(state()["active"], nullptr);
    // With nothing lifted the list is empty but present, while the active step and pointer become
    // null. Only when the controller is destroyed does the whole section become null.
    EXPECT_EQ(state()["lifted"], nlohmann::json::array());
    EXPECT_EQ(state()["pointer"], nullptr);
    engine::Node::Destroy(controller->node());
    EXPECT_EQ(state(), nullptr);
}

TEST_F(TutorialLayerTest, TheSpeechBubbleSitsByItsPointInsideTheScreenAndContinuesOnATap) {
    struct Case {
        const char* name;
        Vec2 point;
        bool below;
    };
    // Points close to the left, right and bottom edges of the 1080 x 1920 canvas, where a bubble
    // simply centred on its point could stick out. It goes below a high point and above a low one.
    const Case cases[] = {{"upper left", {40, 300}, true}, {"lower right", {1060, 1500}, false},
                          {"bottom edge", {540, 1910}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int continued = 0;
        layer->ShowSpeech("\xF0\x9F\x91\xA9", "Tap Play to start your first order!", c.point, [&] { ++continued; });
        app.RunFrames(1);
        const Rect r = RectTransform::Of(layer->speechBubble->node())->worldRect();
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.Right(), 1080);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.Bottom(), 1920);
        EXPECT_EQ(r.y > c.point.y, c.below);
        EXPECT_TRUE(driver.Execute({{"cmd", "tap"}, {"node", "UI/Tutorial/Speech Bubble"}})["ok"]);
        // A second tap must not continue again, so the count stays at 1. Its reply is not checked,
        // and neither tap may fall through to the board.
        driver.Execute({{"cmd", "tap"}, {"node", "UI/Tutorial/Speech Bubble"}});
        EXPECT_EQ(continued, 1);
        EXPECT_EQ(boardTaps, 0);
        layer->ResetTutorialCanvas();
        EXPECT_FALSE(layer->speechBubble->IsShown());
    }
}

// Coordinates grow downwards, so top is 0 and bottom is 1. Both anchors and the pivot take the
// corner's value, and the offset is stored unchanged: -34 from a bottom corner lies 34 units up.
TEST_F(TutorialLayerTest, AlignToCornerAnchorsEachCornerRowByRow) {
    struct Case {
        UIAnchorCorner corner;
        Vec2 anchor;
    };
    const Case cases[] = {
        {UIAnchorCorner::TopLeft, {0, 0}},        {UIAnchorCorner::TopCenter, {0.5f, 0}},
        {UIAnchorCorner::TopRight, {1, 0}},       {UIAnchorCorner::MiddleLeft, {0, 0.5f}},
        {UIAnchorCorner::MiddleCenter, {0.5f, 0.5f}}, {UIAnchorCorner::MiddleRight, {1, 0.5f}},
        {UIAnchorCorner::BottomLeft, {0, 1}},     {UIAnchorCorner::BottomCenter, {0.5f, 1}},
        {UIAnchorCorner::BottomRight, {1, 1}},
    };
    for (const auto& c : cases) {
        TutorialCanvasController::AlignToCorner(free, c.corner, {12, -34});
        EXPECT_EQ(free->anchorMin, c.anchor) << static_cast<int>(c.corner);
        EXPECT_EQ(free->anchorMax, c.anchor) << static_cast<int>(c.corner);
        EXPECT_EQ(free->pivot, c.anchor) << static_cast<int>(c.corner);
        EXPECT_EQ(free->anchoredPosition, (Vec2{12, -34}));
    }
}

// The picture a player gets: a lifted button in the spotlight with the hand tapping it. Set
// MERGESHIRE_SCREENSHOT_DIR to keep it.

TEST_F(TutorialLayerTest, ScreenshotOfALiftedButtonInTheSpotlightWithTheHand) {
    RectTransform* play = RowButton("Play");
    layer->ActivateTutorialCanvas(play, true, false);
    Rect around = *layer->RectOf(play);
    // A margin of 24 units on each side: the 220 x 120 button gets a 268 x 168 hole, which leaves
    // its edges undimmed.
    around = {around.x - 24, around.y - 24, around.w + 48, around.h + 48};
    layer->spotlight->Show(around);
    const Vec2 target = *layer->PointOf(play);
    layer->ActivatePointer(target, TutorialPointer::CLICK);
    layer->ShowSpeech("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x8C\xBE", "Tap Play to start your first order!",
                      {target.x, around.Bottom() + 120});
    // Long enough for the dim to finish fading in, so the colours below are the final ones.
    app.RunSeconds(0.5);
    EXPECT_EQ(layer->pointer->State(), "Click");

    test_support::TempDir dir("tutorial-shot");
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    // With the emoji font's hand and with the drawn finger a machine without it gets.
    for (bool emoji : {true, false}) {
        SCOPED_TRACE(emoji ? "emoji" : "drawn finger");
        TutorialHandGraphic::useEmoji = emoji;
        // One name for each hand, so the second picture does not overwrite the first in a kept
        // folder.
        const std::filesystem::path file = (keep ? std::filesystem::path(keep) : dir.Path()) /
                                           (emoji ? "tutorial_spotlight.png" : "tutorial_spotlight_finger.png");
        std::string error;
        ASSERT_TRUE(app.app().Screenshot(file, &error)) << error;
        std::unique_ptr<SDL_Surface, SurfaceDeleter> shot(IMG_Load(file.string().c_str()));
        ASSERT_NE(shot, nullptr) << IMG_GetError();
        // Half a pixel per unit on this screen, so the point (60, 1800) is read at pixel (30,
        // 900).
        const float ppu = engine::ui::UISystem::ScaleOf(layer->node());

        // The board far from the hole is dimmed; the button's green inside the hole is not.
        const engine::Color dimmed = PixelAt(shot.get(), {60, 1800}, ppu);
        // The undimmed board colour adds up to about 2.6 over the three channels, far above this
        // limit.
        EXPECT_LT(dimmed.r + dimmed.g + dimmed.b, 0.9f);
        // Twelve units in from the button's corner, away from the label and the hand at its
        // centre. The plain green has g about 0.60 and r about 0.24, so it passes both checks only
        // when undimmed.
        const engine::Color button = PixelAt(shot.get(), {play->worldRect().x + 12, play->worldRect().y + 12}, ppu);
        EXPECT_GT(button.g, 0.45f);
        EXPECT_GT(button.g, button.r + 0.15f);
        // The hand covers the line below its fingertip in a warm tone, neither dim nor green.
        int hand = 0;
        // Samples 25 points, from 20 to 116 units below the fingertip, and needs at least four
        // hits. Requiring red above green also leaves out white label text, where the two are
        // equal.
        for (float dy = 20; dy < 120; dy += 4) {
            const engine::Color c = PixelAt(shot.get(), {target.x, target.y + dy}, ppu);
            hand += c.r > 0.6f && c.r > c.g;
        }
        EXPECT_GT(hand, 3);
    }
}

}  // namespace
}  // namespace game::tutorial_test
