// Pages, popups and the popup queue.
#include <gtest/gtest.h>

#include "engine/core/node.h"
#include "engine/core/time.h"
#include "engine/ui/widgets.h"
#include "game/ui/ui_registration.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

using game::UIController;
using game::UIPage;

namespace {

// A page whose animations end when the test says so (or at once).
class TestPage : public UIPage {
public:
    // When true, showing and hiding finish inside the ShowPage or HidePage call. When false, the
    // page stays in transition until the test calls NotifyOpened or NotifyClosed itself.
    bool instant = true;
    // These count the calls the controller makes, so a test can tell a request that was passed on
    // from one that was ignored.
    int shows = 0, hides = 0, inits = 0;
    void Init() override { ++inits; }
    void OnShow() override {
        ++shows;
        if (instant) NotifyOpened();
    }
    void OnHide() override {
        ++hides;
        if (instant) NotifyClosed();
    }
};
// It adds nothing but a type of its own, which is what the controller finds pages by.
class BoardPage : public TestPage {};
class SettingsPopup : public TestPage {
public:
    bool IsPopup() const override { return true; }
};
// A pause popup answers yes to both questions, so it counts among the ordinary popups as well.
class PausePopup : public TestPage {
public:
    bool IsPopup() const override { return true; }
    bool IsPausePopup() const override { return true; }
};
// No instance is placed in the scene; the controller makes one with the factory registered in
// SetUp.
class CachedPopup : public TestPage {
public:
    bool IsPopup() const override { return true; }
};

// Builds a small UI by hand: a canvas with pages as its children and the controller on the canvas
// itself. Pages finish their transitions at once unless a test clears their instant flag.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.LoadEmptyScene();
        root = engine::ui::CreateCanvas("UI", 0);
        board = engine::ui::CreateUINode("Board", root)->AddComponent<BoardPage>();
        settings = engine::ui::CreateUINode("Settings", root)->AddComponent<SettingsPopup>();
        pausing = engine::ui::CreateUINode("Pause", root)->AddComponent<PausePopup>();
        // A second page of a type already present, so that InitPages has a duplicate to report.
        engine::ui::CreateUINode("Board Copy", root)->AddComponent<BoardPage>();
        controller = root->AddComponent<UIController>();
        // The factory builds the page under the parent it is given, when the page is asked for.
        controller->cachedPages.Add<CachedPopup>([](engine::Node* parent) {
            return engine::ui::CreateUINode("Cached", parent)->AddComponent<CachedPopup>();
        });
        controller->Init();
        // The pages have to be on the canvas by now, as this step registers them and calls their
        // Init.
        controller->InitPages();
    }
    void TearDown() override {
        // The controller is reached through static calls, so its state must not carry over to the
        // next test.
        game::ResetUiForTests();
    }
    // Members are built in order and destroyed in reverse, so the capture starts before the app
    // and outlasts it. It therefore holds what SetUp logs.
    test_support::LogCapture log;
    test_support::HeadlessApp app;
    engine::Node* root = nullptr;
    BoardPage* board = nullptr;
    SettingsPopup* settings = nullptr;
    PausePopup* pausing = nullptr;
    UIController* controller = nullptr;
};

}  // namespace

TEST_F(ShellTest, PagesAreFoundByTypeAndADuplicateTypeIsReported) {
    // Of the two boards the first one keeps its place.
    EXPECT_EQ(UIController::GetPage<BoardPage>(), board);
    EXPECT_EQ(board->inits, 1);
    EXPECT_FALSE(board->IsPageDisplayed());
    EXPECT_FALSE(log.Find(false, 1, "[UI Controller] Page BoardPage is already added").empty());
    // Lookup goes by exact type: the pages here derive from TestPage, yet none is found under that
    // name.
    EXPECT_EQ(UIController::GetPage<TestPage>(), nullptr);
    EXPECT_FALSE(log.Find(true, 2, "[UIController]: Page TestPage not found in the scene").empty());
    EXPECT_FALSE(UIController::IsDisplayed<TestPage>());
    EXPECT_FALSE(log.Find(true, 2, "[UIController]: Page type TestPage was not found in the registered pages!").empty());
}

TEST_F(ShellTest, ShowingTwiceShowsOnceAndHidingAHiddenPageCallsBackAtOnce) {
    UIController::ShowPage<BoardPage>();
    UIController::ShowPage<BoardPage>();
    EXPECT_EQ(board->shows, 1);
    EXPECT_TRUE(UIController::IsDisplayed<BoardPage>());
    int called = 0;
    // The popup was never shown, so there is no animation to wait for: the callback runs inside
    // the call and OnHide is skipped.
    UIController::HidePage<SettingsPopup>([&] { ++called; });
    EXPECT_EQ(called, 1);
    EXPECT_EQ(settings->hides, 0);
}

TEST_F(ShellTest, OnlyTheSecondOfTwoHideCallbacksRuns) {
    // The popup has to stay halfway through hiding for the second request to meet the first.
    settings->instant = false;
    UIController::ShowPage<SettingsPopup>();
    settings->NotifyOpened();
    std::vector<int> called;
    UIController::HidePage<SettingsPopup>([&] { called.push_back(1); });
    UIController::HidePage<SettingsPopup>([&] { called.push_back(2); });
    EXPECT_TRUE(settings->IsPageDisplayed());  // still animating out
    settings->NotifyClosed();
    // The later callback replaces the waiting one, so the first caller is never told that the page
    // closed.
    EXPECT_EQ(called, std::vector<int>{2});
    EXPECT_FALSE(settings->IsPageDisplayed());
}

TEST_F(ShellTest, APopupReportedOpenTwiceRaisesPageOpenedTwiceAndPopupOpenedOnce) {
    int pageOpened = 0, popupOpened = 0, popupClosed = 0;
    UIController::PageOpened.Subscribe([&](UIPage*, std::type_index t) {
        EXPECT_EQ(t, std::type_index(typeid(SettingsPopup)));
        ++pageOpened;
    });
    UIController::PopupOpened.Subscribe([&](UIPage*) { ++popupOpened; });
    UIController::PopupClosed.Subscribe([&](UIPage*) { ++popupClosed; });
    UIController::ShowPage<SettingsPopup>();
    // ShowPage has already reported the popup open, as it is instant; this is the second report.
    settings->NotifyOpened();
    EXPECT_EQ(pageOpened, 2);
    EXPECT_EQ(popupOpened, 1);
    EXPECT_TRUE(UIController::IsPopupOpened());
    UIController::HidePage<SettingsPopup>();
    EXPECT_EQ(popupClosed, 1);
    // One hide is enough after two reports, so the popup was not entered twice among the open
    // ones.
    EXPECT_FALSE(UIController::IsPopupOpened());
}

TEST_F(ShellTest, PausePopupsStopGameTimeUntilTheLastCloses) {
    controller->usePausePopups = true;
    UIController::ShowPage<PausePopup>();
    EXPECT_EQ(engine::Time::timeScale, 0.0f);
    const double t = engine::Time::time;
    app.RunSeconds(1);
    // Frames keep running for a second while game time gains nothing, so exact equality holds.
    EXPECT_EQ(engine::Time::time, t);
    UIController::ShowPage<SettingsPopup>();  // an ordinary popup does not restart time
    UIController::HidePage<PausePopup>();
    // Time runs again although the settings are still open, because just pause popups hold it.
    EXPECT_EQ(engine::Time::timeScale, 1.0f);
    EXPECT_TRUE(UIController::IsPopupOpened());
    EXPECT_FALSE(UIController::IsPausePopupOpened());
}

TEST_F(ShellTest, ACachedAutoDestroyPageIsANewInstanceEachTimeItIsShownAfterClosing) {
    // The scene has no such page, so this call makes it with the factory.
    auto* first = UIController::ShowPage<CachedPopup>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsCached());
    EXPECT_EQ(UIController::GetPage<CachedPopup>(), first);
    UIController::HidePage<CachedPopup>();
    // A closed page is forgotten inside the hide call, before another frame runs.
    EXPECT_FALSE(UIController::HasPage<CachedPopup>());
    app.RunFrames(1);
    auto* second = UIController::ShowPage<CachedPopup>();
    ASSERT_NE(second, nullptr);
    // A reused page would count 2 here. Comparing the pointers would prove little, as a new page
    // may get the old address.
    EXPECT_EQ(second->shows, 1);  // a fresh page, shown once
}

TEST_F(ShellTest, WaitForPopupsCloseCallsBackOnceWhenTheLastPopupHasClosed) {
    int called = 0;
    game::UIControllerHelper::WaitForPopupsClose([&] { ++called; });
    // With no popup open the callback runs inside the call.
    EXPECT_EQ(called, 1);
    UIController::ShowPage<SettingsPopup>();
    game::UIControllerHelper::WaitForPopupsClose([&] { ++called; });
    app.RunFrames(3);
    EXPECT_EQ(called, 1);
    UIController::HidePage<SettingsPopup>();
    // The wait gets a couple of frames to notice that the last popup has gone.
    app.RunFrames(2);
    EXPECT_EQ(called, 2);
}

TEST(UIQueue, BatchesRunByPriorityAndTheTailWaitsForEverythingBefore) {
    test_support::HeadlessApp app;
    game::UIQueueController queue;
    std::vector<std::string> started;
    // Keeps each entry's done callback, so the test decides when an entry finishes. Until then the
    // queue treats it as running.
    std::map<std::string, game::UIQueueController::Done> dones;
    auto entry = [&](std::string name) {
        // The name is copied because the returned function outlives this call; the two containers
        // are held by reference.
        return [&, name](game::UIQueueController::Done done) {
            started.push_back(name);
            dones[name] = done;
        };
    };
    // Idle: starts on the next frame, never inside Enqueue, and never while game time stands still.
    engine::Time::timeScale = 0;
    game::UIQueueController::Enqueue(0, entry("dialog"));
    EXPECT_TRUE(started.empty());
    app.RunFrames(3);
    EXPECT_TRUE(started.empty());
    engine::Time::timeScale = 1;
    app.RunFrames(1);
    EXPECT_EQ(started, std::vector<std::string>{"dialog"});
    // Queued first but started last: the flies added after it go ahead by priority.
    game::UIQueueController::Enqueue(game::UIQueuePriority::LevelUp, entry("level"));
    game::UIQueueController::Enqueue(game::UIQueuePriority::ExpFly, entry("fly-a"));
    game::UIQueueController::Enqueue(game::UIQueuePriority::ExpFly, entry("fly-b"));
    bool idle = false;
    game::UIQueueTail::WaitForIdle([&] { idle = true; });
    app.RunFrames(2);
    EXPECT_EQ(started.size(), 1u);  // the dialog has not reported done

    dones["dialog"]();
    app.RunFrames(1);
    // Both flies run together, in reverse enqueue order; the level-up waits for both.
    EXPECT_EQ(started, (std::vector<std::string>{"dialog", "fly-b", "fly-a"}));
    // One of the two flies is done, but the batch is not, so the level-up still may not start.
    dones["fly-b"]();
    app.RunFrames(1);
    EXPECT_EQ(started.size(), 3u);
    dones["fly-a"]();
    app.RunFrames(1);
    EXPECT_EQ(started.back(), "level");
    // The last entry has started but not finished, and the tail waits for that too.
    EXPECT_FALSE(idle);
    dones["level"]();
    app.RunFrames(1);
    EXPECT_TRUE(idle);

    // A delayed entry waits on game time, which stands still at time scale 0.
    engine::Time::timeScale = 0;
    // The queue is idle, so the delay alone holds this entry back.
    game::UIQueueController::Enqueue(game::UIQueuePriority::BuildingProgression, entry("build"), 1.8f);
    app.RunSeconds(3);
    EXPECT_EQ(started.back(), "level");
    engine::Time::timeScale = 1;
    // Slightly more than the 1.8 seconds of delay, leaving a few frames for the start.
    app.RunSeconds(1.9);
    EXPECT_EQ(started.back(), "build");

    queue.Unload();
    // Once unloaded, the queue starts nothing more, so the last name stays "build".
    game::UIQueueController::Enqueue(0, entry("after"));
    app.RunFrames(1);
    EXPECT_EQ(started.back(), "build");
}
