// Notices: merging by key, the display queue (policies, priorities, the interval), display
// time, room on screen, and the ways they are cleared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/scene_manager.h"
#include "floating_text_fixture.h"
#include "game/ui/floating_text_automation.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "game/ui/notice_view.h"

using game::FloatingTextController;
using game::FloatingTextOptions;
using game::FloatingTextQueuePolicy;

namespace {

// Adds Init() to the shared fixture, so each test starts with a controller ready to show notices.
class NoticeTest : public ft_test::FloatingTextFixture {
protected:
    void SetUp() override {
        FloatingTextFixture::SetUp();
        controller->Init();
    }

    // A gain that merges with others of the same key. The formatter writes the text for the summed
    // value after a merge; a notice that hasn't merged keeps the text given to Show.
    static FloatingTextOptions CoinGain(int32_t value) {
        FloatingTextOptions o;
        o.MergeKey = "currency.coins.gain";
        o.Value = value;
        o.ValueFormatter = [](int32_t v) { return "+" + std::to_string(v) + " coins"; };
        return o;
    }
};

// Gains 0.4 s apart join the notice already up and get its id back: 5 + 10 + 20 = 35. The third
// comes 0.8 s after the first and still joins.
TEST_F(NoticeTest, GainsInQuickSuccessionMergeIntoOneRunningTotal) {
    const int32_t first = FloatingTextController::Show("+5 coins", CoinGain(5));
    ASSERT_NE(first, 0);
    Run(0.4);
    EXPECT_EQ(FloatingTextController::Show("+10 coins", CoinGain(10)), first);
    Run(0.4);
    EXPECT_EQ(FloatingTextController::Show("+20 coins", CoinGain(20)), first);
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"+35 coins"});
    EXPECT_EQ(controller->notices()[0].Options.Value, 35);
    // The merge restarted its display time.
    EXPECT_DOUBLE_EQ(controller->notices()[0].Started, Now());

    // 0.6 s after the last merge is too late to join, although the old notice is still on screen.
    // The gain gets an id and a line of its own, and the total stays at 35.
    Run(0.6);
    const int32_t later = FloatingTextController::Show("+7 coins", CoinGain(7));
    EXPECT_NE(later, 0);
    EXPECT_NE(later, first);
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"+35 coins", "+7 coins"}));
}

// Two values of 2,000,000,000 add up to more than an int32_t holds (2,147,483,647), so the sum
// must stop at INT32_MAX instead of overflowing. With no formatter the texts are joined by a line
// break.
TEST_F(NoticeTest, MergeWithoutFormatterJoinsTheTextsAndClampsTheSum) {
    FloatingTextOptions o;
    o.MergeKey = "k";
    o.Value = 2'000'000'000;
    const int32_t id = FloatingTextController::Show("one", o);
    EXPECT_EQ(FloatingTextController::Show("two", o), id);
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"one\ntwo"});
    EXPECT_EQ(controller->notices()[0].Options.Value, INT32_MAX);
}

// With the stack full both notices wait. The second gain changes the waiting one in place, 1 + 2 =
// 3, and doesn't move it behind "other".
TEST_F(NoticeTest, MergeIntoAWaitingNoticeKeepsItsPlaceInTheQueue) {
    FillStack();
    const int32_t waiting = FloatingTextController::Show("+1 coins", CoinGain(1));
    FloatingTextController::Show("other", {});
    EXPECT_EQ(FloatingTextController::Show("+2 coins", CoinGain(2)), waiting);
    EXPECT_EQ(PendingTexts(), (std::vector<std::string>{"+3 coins", "other"}));
}

TEST_F(NoticeTest, PoliciesWhenTheStackIsFull) {
    struct Case {
        FloatingTextQueuePolicy policy;
        bool accepted;
        std::vector<std::string> shownAtOnce;
        std::vector<std::string> shownAfterInterval;
    };
    const std::vector<std::string> full{"shown 0", "shown 1", "shown 2"};
    // ReplaceOldest takes effect in two steps: "shown 0" leaves at once, but the newcomer still
    // waits for the interval, so for a moment only two are shown. DropNewest refuses the notice,
    // and Show returns 0.
    const Case cases[] = {
        {FloatingTextQueuePolicy::Enqueue, true, full, full},
        {FloatingTextQueuePolicy::DropNewest, false, full, full},
        {FloatingTextQueuePolicy::ReplaceOldest, true, {"shown 1", "shown 2"}, {"shown 1", "shown 2", "new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        // Clears what the previous case left, so each policy meets the same full stack.
        controller->HideAll();
        FillStack();
        FloatingTextOptions o;
        o.QueuePolicy = c.policy;
        const int32_t id = FloatingTextController::Show("new", o);
        EXPECT_EQ(id != 0, c.accepted);
        EXPECT_EQ(ShownTexts(), c.shownAtOnce);
        // Longer than the interval between notices, so anything that has room is out by now. Only
        // the enqueued notice still waits, because no place became free.
        Run(0.2);
        EXPECT_EQ(ShownTexts(), c.shownAfterInterval);
        EXPECT_EQ(PendingTexts().size(), c.policy == FloatingTextQueuePolicy::Enqueue ? 1u : 0u);
    }
}

// Waiting notices are ordered by priority, highest first, and by arrival within the same priority:
// b5 before d5, then a0 before c0.
TEST_F(NoticeTest, HigherPrioritiesWaitLess) {
    FillStack();
    std::vector<int32_t> shown;
    // The ids are collected first, so that the hiding below doesn't walk the list it is changing.
    for (auto& n : controller->notices()) shown.push_back(n.Id);
    for (auto [text, priority] : {std::pair{"a0", 0}, {"b5", 5}, {"c0", 0}, {"d5", 5}}) {
        FloatingTextOptions o;
        o.Priority = priority;
        // Outlasts the one-second run, so no notice expires and lets c0 in.
        o.Duration = 100;
        FloatingTextController::Show(text, o);
    }
    EXPECT_EQ(PendingTexts(), (std::vector<std::string>{"b5", "d5", "a0", "c0"}));
    for (int32_t id : shown) FloatingTextController::Hide(id);
    // Time for several intervals, as the notices come out one after another. Three fill the stack
    // again and c0 stays behind.
    Run(1);
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"b5", "d5", "a0"}));
    EXPECT_EQ(PendingTexts(), std::vector<std::string>{"c0"});
}

TEST_F(NoticeTest, TheSecondOfTwoQuickNoticesWaitsForTheInterval) {
    for (bool immediate : {false, true}) {
        SCOPED_TRACE(immediate);
        controller->HideAll();
        // Lets the interval after the previous pass's last notice run out, so that "first" appears
        // at once.
        Run(0.5);
        FloatingTextController::Show("first", {});
        FloatingTextOptions o;
        o.Immediate = immediate;
        FloatingTextController::Show("second", o);
        if (immediate) {
            EXPECT_EQ(ShownTexts().size(), 2u);
            continue;
        }
        EXPECT_EQ(PendingTexts(), std::vector<std::string>{"second"});
        // A frame is 1/64 s. After 7 frames the notice still waits and after 8 it is out, so the
        // interval lies between 7/64 and 8/64 s. Changing either the interval or the step can
        // break these counts.
        app.RunFrames(7);  // 0.109 s
        EXPECT_EQ(PendingTexts().size(), 1u);
        app.RunFrames(1);  // 0.125 s
        EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"first", "second"}));
    }
}

TEST_F(NoticeTest, DisplayTimeAndFades) {
    // A duration of zero still puts the notice up; it goes with the next frame.
    FloatingTextOptions zero;
    zero.Duration = 0;
    FloatingTextController::Show("blink", zero);
    ASSERT_EQ(ShownTexts().size(), 1u);
    app.RunFrames(1);
    EXPECT_TRUE(ShownTexts().empty());

    FloatingTextOptions o;
    // The fades are part of the duration, not added to it. The runs below add up to 8 + 32 + 16 +
    // 8 = 64 frames, exactly one second. At 0.875 s there is 0.125 s left of a 0.25 s fade, hence
    // an alpha of 0.5.
    o.Duration = 1;
    o.FadeIn = 0.25;
    o.FadeOut = 0.25;
    o.Immediate = true;  // no wait for the interval after the first
    FloatingTextController::Show("fading", o);
    game::NoticeView* view = controller->notices()[0].View;
    app.RunFrames(8);  // 0.125 s: half way in
    EXPECT_NEAR(view->group->alpha, 0.5f, 0.01f);
    Run(0.5);
    EXPECT_FLOAT_EQ(view->group->alpha, 1.0f);
    app.RunFrames(16);  // 0.875 s: half way out
    EXPECT_NEAR(view->group->alpha, 0.5f, 0.01f);
    app.RunFrames(8);
    EXPECT_TRUE(ShownTexts().empty());
}

TEST_F(NoticeTest, ANoticeWithoutRoomWaitsUnseenAndKeepsItsTime) {
    // Two tall notices fill the screen (each 744 units of the 1920), so the third has no room.
    FloatingTextOptions tall;
    // Two lines of 300 * 1.2 plus 12 of padding above and below make 744. Two of these with the
    // gap of 12 take 1500 units, and a third would need 2256.
    tall.FontSize = 300;
    tall.MaxLines = 2;
    tall.Duration = 1;
    tall.Immediate = true;
    FloatingTextController::Show("a\nb", tall);
    FloatingTextController::Show("c\nd", tall);
    FloatingTextController::Show("e\nf", tall);
    ASSERT_EQ(ShownTexts().size(), 3u);
    Run(0.5);
    // Looks the notice up by index on each call. Once the first two are gone, index 0 means the
    // third one.
    auto visible = [&](size_t i) { return controller->notices()[i].View->node()->activeSelf(); };
    EXPECT_TRUE(visible(0));
    EXPECT_TRUE(visible(1));
    EXPECT_FALSE(visible(2));

    Run(0.55);  // the first two are gone, the third appears
    ASSERT_EQ(ShownTexts(), std::vector<std::string>{"e\nf"});
    EXPECT_TRUE(visible(0));
    // The third has now been visible for about 0.95 s of its one second, though it was accepted
    // almost 2 s ago. Its time only began when it appeared.
    Run(0.9);
    EXPECT_EQ(ShownTexts().size(), 1u);
    Run(0.15);
    EXPECT_TRUE(ShownTexts().empty());
}

TEST_F(NoticeTest, NoticesStackDownwardsFromTheAnchorOldestOnTop) {
    FloatingTextController::Show("first", {});
    FloatingTextOptions o;
    o.Immediate = true;
    FloatingTextController::Show("second", o);
    // Positions and sizes are set during a frame, so one has to run before they are read.
    app.RunFrames(1);
    auto* a = controller->notices()[0].View->rect;
    auto* b = controller->notices()[1].View->rect;
    // 1920 units high: the anchor at 0.65 from the bottom is 672 from the top.
    EXPECT_NEAR(a->anchoredPosition.x, 540, 0.05);
    EXPECT_NEAR(a->anchoredPosition.y, 672, 0.05);
    // Positions are centres, so the step down is half of each height plus a gap of 12. With both
    // 72 high that is 672 + 36 + 12 + 36 = 756.
    EXPECT_NEAR(b->anchoredPosition.y, 672 + a->sizeDelta.y / 2 + 12 + b->sizeDelta.y / 2, 0.05);
    // Default style: 40 units, padding 24 x 12.
    EXPECT_NEAR(a->sizeDelta.y, 12 * 2 + 40 * 1.2f, 0.05);
    // "first" has five letters, each 20 units wide here at size 40, so the width is 100 + 48 =
    // 148.
    EXPECT_NEAR(a->sizeDelta.x, 5 * 20 + 24 * 2, 0.05);
}

// The text has no spaces, so it must be cut inside a word. size() counts bytes and the ellipsis
// takes three in UTF-8.
TEST_F(NoticeTest, LongTextsEndInAnEllipsisAtTheLineLimit) {
    FloatingTextOptions o;
    o.MaxLines = 2;
    FloatingTextController::Show(std::string(200, 'x'), o);
    app.RunFrames(1);
    const std::string& shown = controller->notices()[0].View->DisplayedText();
    EXPECT_LT(shown.size(), 200u);
    EXPECT_TRUE(shown.ends_with("\xE2\x80\xA6")) << shown;
}

// Show returns 0 for text made only of white space. A notice shown without a key must survive
// ClearByKey with an empty one.
TEST_F(NoticeTest, BlankTextsAndEmptyKeysDoNothing) {
    for (const char* text : {"", "   ", "\n\t"}) EXPECT_EQ(FloatingTextController::Show(text, {}), 0) << text;
    EXPECT_TRUE(ShownTexts().empty());

    FloatingTextController::Show("no key", {});
    FloatingTextController::ClearByKey("");
    EXPECT_EQ(ShownTexts(), std::vector<std::string>{"no key"});
}

TEST_F(NoticeTest, HideAndClearByKeyReachShownAndWaitingNotices) {
    // Leaves one of the three places free, which the immediate coins notice takes.
    FillStack(2);
    FloatingTextOptions coins = CoinGain(1);
    coins.Immediate = true;
    const int32_t shownCoins = FloatingTextController::Show("+1 coins", coins);  // the third shown
    FloatingTextController::Show("queued", {});
    FloatingTextOptions gems;
    gems.MergeKey = "currency.gems.gain";
    const int32_t waitingGems = FloatingTextController::Show("+1 gems", gems);
    FloatingTextOptions coinsLater = CoinGain(1);
    coinsLater.MergeWindow = 0;  // a second coins notice of its own
    // Time has to pass for the zero merge window to be over. The new notice then keeps its own
    // text, "+9 coins", although its value is 1, because the formatter is not used without a
    // merge.
    Run(0.1);
    FloatingTextController::Show("+9 coins", coinsLater);
    ASSERT_NE(shownCoins, 0);
    ASSERT_EQ(PendingTexts(), (std::vector<std::string>{"queued", "+1 gems", "+9 coins"}));

    // Removes the shown "+1 coins" and the waiting "+9 coins" together. No frame runs afterwards,
    // so "queued" is still waiting although a place is free.
    FloatingTextController::ClearByKey("currency.coins.gain");
    EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"shown 0", "shown 1"}));
    FloatingTextController::Hide(waitingGems);
    EXPECT_EQ(PendingTexts(), std::vector<std::string>{"queued"});
}

TEST_F(NoticeTest, EverythingClearsOnDisableAndOnSceneChange) {
    for (int trigger = 0; trigger < 2; ++trigger) {
        SCOPED_TRACE(trigger);
        FillStack();
        FloatingTextController::Show("waiting", {});
        if (trigger == 0) {
            controller->SetEnabled(false);
            controller->SetEnabled(true);
        } else {
            // Without this the scene change would destroy the controller, and the checks below
            // would use a dead pointer.
            engine::Node::DontDestroyOnLoad(controllerNode);
            app.LoadEmptyScene();
        }
        EXPECT_TRUE(ShownTexts().empty());
        EXPECT_TRUE(PendingTexts().empty());
        // The interval is reset as well, so the next notice doesn't wait for one that was cleared.
        EXPECT_EQ(controller->nextNotification(), 0);
    }
    // The layer survived with its controller and still shows notices.
    FloatingTextController::Show("again", {});
    app.RunFrames(1);
    EXPECT_TRUE(controller->notices()[0].View->node()->activeInHierarchy());
}

// A time scale of 0 stops game time, yet the notice ends after its one real second.
TEST_F(NoticeTest, NoticesRunOnRealTimeWhileTheGameIsPaused) {
    engine::Time::timeScale = 0;
    FloatingTextOptions o;
    o.Duration = 1;
    FloatingTextController::Show("paused", o);
    Run(1.05);
    EXPECT_TRUE(ShownTexts().empty());
}

// Destroying the node also clears the static instance. Show then returns 0, and the last two calls
// pass simply by returning.
TEST_F(NoticeTest, WithoutAControllerNothingIsShown) {
    engine::Node::Destroy(controllerNode);
    EXPECT_EQ(FloatingTextController::instance, nullptr);
    EXPECT_EQ(FloatingTextController::Show("nobody", {}), 0);
    FloatingTextController::Hide(1);
    FloatingTextController::ClearByKey("k");
}

TEST_F(NoticeTest, TheLayerDrawsOnTopWithoutTakingInput) {
    FloatingTextController::Show("over everything", {});
    app.RunFrames(1);
    engine::Node* layer = controller->noticeLayer();
    ASSERT_NE(layer, nullptr);
    // The last canvas in draw order is painted on top.
    EXPECT_EQ(engine::ui::UISystem::CanvasesInDrawOrder().back()->node(), layer);
    EXPECT_EQ(layer->GetComponent<engine::ui::Canvas>()->sortingOrder, 32767);
    const engine::Vec2 centre = controller->notices()[0].View->rect->worldRect().Center();
    // Raycast takes screen pixels, so the centre in canvas units is scaled first. A null result at
    // the middle of the pill means it doesn't catch the touch.
    const float scale = engine::ui::UISystem::ScaleOf(layer);
    EXPECT_EQ(engine::ui::UISystem::Raycast(centre * scale, nullptr), nullptr);
}

TEST_F(NoticeTest, AutomationListsTheShownNoticesOldestFirst) {
    game::RegisterFloatingTextAutomation();
    FillStack(2);
    // A place is free, but the interval holds this one back, so it must be absent from the
    // snapshot.
    FloatingTextController::Show("waiting", {});
    const auto snapshot = engine::automation::AutomationState::Snapshot();
    EXPECT_EQ(snapshot["notices"], (nlohmann::json{"shown 0", "shown 1"}));
    EXPECT_EQ(snapshot["floatingTexts"], nlohmann::json::array());
    // The registrations are global and would outlive this fixture. Only EXPECTs come before them
    // after the registration, so a failed check in this body still reaches the cleanup.
    engine::automation::AutomationState::Unregister("notices");
    engine::automation::AutomationState::Unregister("floatingTexts");
}

}  // namespace
