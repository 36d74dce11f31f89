// The loading sequence in one process: steps, modules, SDK behaviours, tasks, scene load.
#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "engine/ui/button.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/core/app_settings.h"
#include "game/boot/boot_scenes.h"
#include "game/boot/game_loading.h"
#include "game/boot/initializer.h"
#include "game/boot/loading_graphics_behavior.h"
#include "game/boot/network_connection.h"
#include "game/boot/system_message.h"
#include "support/loopback_http_server.h"

using namespace boottest;

namespace {

// Drives the real loading scene headlessly, one frame at a time, and checks what its screen shows
// on the way to the game. LoadingRun writes the probe address and time-out to the global settings
// and registers both scenes; Start then builds the first and picks up its view. From there
// RunUntil records a Sample before it tests its condition and runs a frame, so a test can look
// back over the run. Modules belong in the settings list before Start, because the scene is built
// from that list.
struct Sample {
    float progress;
    std::string message;
    bool error;
    double realtime;
};

// Stands for an SDK task that fails on activation; the exception must end as a Failed status and
// not stop the loading.
struct ThrowingTask : game::LoadingTask {
    void OnTaskActivated() override { throw std::runtime_error("no licence"); }
};

// Task hands out the address of a member, so the task lives exactly as long as this component. The
// test reads it after the Game scene took over, so the node must still exist then.
struct TaskOwner : game::SDKBehavior, game::ISDKTaskBehavior {
    ThrowingTask task;
    game::LoadingTask* Task() override { return &task; }
    void Init(game::SDKInitializer*) override {}
    void OnUserConsentReceived() override {}
};

// The real loading scene with a chosen module list, and an empty "Game" scene after it that
// takes a few frames to build.
class LoadingRun {
public:
    // Loading is registered first because Start loads scene 0. Its builder captures this and fills
    // parts when it runs, so parts is empty until Start and the object must stay where it is.
    explicit LoadingRun(std::string probeUrl, double timeout = 5.0) {
        game::AppSettings::Current() = game::AppSettings{std::move(probeUrl), timeout};
        auto& scenes = engine::SceneManager::Instance();
        scenes.Register("Loading", [this](engine::SceneBuilder& b) { parts = game::BuildLoadingScene(b, &settings); });
        scenes.Register("Game", [](engine::SceneBuilder& b) {
            for (int i = 0; i < 5; ++i) b.Step([] {});
        });
    }
    // The settings are global; clearing them keeps this run's probe address out of the next test.
    ~LoadingRun() { game::AppSettings::Current() = {}; }

    // Tick has to run before parts is read, since the scene's builder fills it.
    void Start() {
        engine::SceneManager::Instance().LoadScene(0);
        engine::SceneManager::Instance().Tick();
        view = dynamic_cast<game::LoadingGraphicsBehavior*>(parts.loading->loadingGraphics);
    }
    // Skipping inactive frames keeps view from being dereferenced once loading is over.
    void Sample() {
        if (!game::GameLoading::IsActive || !view) return;
        samples.push_back({view->progress(), view->message(), view->errorShown(), engine::Time::realtimeSinceStartup()});
    }
    // Gives up after limit frames; 2000 are about 33 seconds at 60 frames a second. While loading
    // is active, samples.back() already shows the state that done() is about to judge.
    bool RunUntil(std::function<bool()> done, int limit = 2000) {
        for (int i = 0; i < limit; ++i) {
            Sample();
            if (done()) return true;
            run.Frames(1);
        }
        return false;
    }
    // A tap on the retry button through the pointer path.
    void TapRetry() {
        // A failed ASSERT returns from this helper, not from the calling test, which goes on.
        engine::Node* button = engine::SceneManager::Instance().FindNode("[GameLoading]/Loading Screen/Retry Button");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->activeInHierarchy());
        engine::ui::UISystem::Layout();
        auto* rt = engine::ui::RectTransform::Of(button);
        // The pointer event needs the centre scaled: with a scale of 2, a centre at (100, 50) is
        // tapped at (200, 100).
        engine::Vec2 p = rt->worldRect().Center() * engine::ui::UISystem::ScaleOf(button);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, p, {}});
        run.Frames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, p, {}});
        run.Frames(1);
    }
    // An active Game scene is not enough; the loading screen must be gone as well.
    bool InGame() const {
        auto* s = engine::SceneManager::Instance().ActiveScene();
        return s && s->name() == "Game" && !game::GameLoading::IsActive;
    }

    // The module list outlives the run that unloads it.
    game::ProjectInitSettings settings;
    HeadlessRun run;
    game::LoadingSceneParts parts;
    game::LoadingGraphicsBehavior* view = nullptr;
    // The method Sample hides the struct of that name inside this class, hence the leading colons.
    std::vector<::Sample> samples;
};

}  // namespace

TEST(GameLoading, BarShowsEveryStageAndTheScreenStaysTwoSecondsAfterTheLoadBegan) {
    test::LoopbackHttpServer server;
    // Declared before the run, so it is still alive when the run and its module list are
    // destroyed.
    std::vector<std::string> journal;
    LoadingRun r(server.Url());
    r.settings.modules.push_back(std::make_unique<RecordingModule>("Slow", &journal, 4));
    bool completedEvent = false;
    game::GameLoading::OnLoadingCompleted.Subscribe([&] { completedEvent = true; });
    r.Start();
    ASSERT_TRUE(r.RunUntil([&] { return r.InGame(); }));
    EXPECT_TRUE(completedEvent);
    EXPECT_EQ(server.LastMethod(), "HEAD");

    // Stages in order: 0 checking, 0.1 modules, 0.2..0.9 scene, 1 completed.
    int stage = 0;
    // Minus one means not seen yet: the first sample of a stage sets its time and later ones leave
    // it.
    double loadStart = -1, completed = -1;
    for (auto& s : r.samples) {
        // Text is tested before progress, as it alone marks the first and last stages. With other
        // text, 0.1 gives stage 2, 0.55 gives stage 3 and 0 is skipped; the small tolerance keeps
        // a rounded 0.2 in stage 3.
        int now = s.message == "Checking connection.." ? 1
                  : s.message == "Completed"           ? 4
                  : s.progress >= 0.2f - 1e-6f         ? 3
                  : s.progress > 0.05f                 ? 2
                                                       : 0;
        if (now == 0) continue;  // the view's own first state before the steps start
        EXPECT_GE(now, stage) << s.message << " " << s.progress;
        stage = std::max(stage, now);
        if (now == 1) EXPECT_FLOAT_EQ(s.progress, 0.0f);
        if (now == 2) EXPECT_FLOAT_EQ(s.progress, 0.1f);
        if (now == 2) EXPECT_EQ(s.message, "Loading..");
        if (now == 3) {
            EXPECT_LE(s.progress, 0.9f + 1e-6f);
            if (loadStart < 0) loadStart = s.realtime;
        }
        if (now == 4 && completed < 0) completed = s.realtime;
    }
    EXPECT_EQ(stage, 4);
    // Samples come once a frame, so the load may have begun up to a frame before loadStart. That
    // lowers the bound from 2 to about 1.9833 seconds.
    EXPECT_GE(completed - loadStart, 2.0 - 1.0 / 60 - 1e-6);
    EXPECT_EQ(journal, (std::vector<std::string>{"init:Slow", "ready:Slow"}));
}

TEST(GameLoading, AFailedProbeBlocksBehindRetryUntilTheEndpointAnswers200) {
    struct Case {
        const char* name;
        test::HttpReply reply;  // first answer; later answers are 200
        bool refused;
    };
    const Case cases[] = {
        {"not found", {404}, false},
        {"server error", {503}, false},
        {"time-out", {200, "", {}, std::chrono::milliseconds(0), true}, false},
        {"refused", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        test::LoopbackHttpServer server;
        std::unique_ptr<test::RefusedPort> refused;
        std::atomic<int> calls{0};
        server.SetHandler([&](const test::ReceivedRequest&) { return ++calls == 1 ? c.reply : test::HttpReply{200}; });
        if (c.refused) refused = std::make_unique<test::RefusedPort>();
        // The time-out case has to wait this out, so 0.3 replaces the default of 5.
        LoadingRun r(c.refused ? refused->Url() : server.Url(), 0.3);
        r.Start();
        ASSERT_TRUE(r.RunUntil([&] { return r.view->errorShown(); }));
        EXPECT_EQ(r.view->message(), "Connection error");
        // Retrying while still failing shows the error again.
        if (c.refused) {
            r.TapRetry();
            ASSERT_TRUE(r.RunUntil([&] { return r.view->errorShown(); }));
            // The endpoint comes back.
            game::AppSettings::Current().probeUrl = server.Url();
            // The step is already built and holds its own address, so changing the global settings
            // is not relied on alone.
            r.parts.initializer->node()->GetComponent<game::NetworkLoadingStep>()->CHECK_URL = server.Url();
            // Refused attempts never reached this server, so the counter skips its failing first
            // answer: the next request makes it 2 and gets 200, which also fits the check at the
            // end.
            calls = 1;
        }
        r.TapRetry();
        EXPECT_FALSE(r.view->errorShown());
        ASSERT_TRUE(r.RunUntil([&] { return r.InGame(); }));
        EXPECT_EQ(calls.load(), 2);
    }
}

TEST(GameLoading, ATaskThatThrowsIsFailedAndLoadingGoesOn) {
    LogCapture log;
    LoadingRun r("");
    r.Start();
    // The node exists only after Start, and the task must be in place before RunUntil plays the
    // frames that run the SDK step.
    auto* owner = r.parts.sdk->node()->AddComponent<TaskOwner>();
    ASSERT_TRUE(r.RunUntil([&] { return r.InGame(); }));
    EXPECT_TRUE(owner->task.IsFinished());
    EXPECT_EQ(owner->task.Status(), game::CompleteStatus::Failed);
    // A finished task ignores a second completion.
    owner->task.CompleteTask(game::CompleteStatus::Completed);
    EXPECT_EQ(owner->task.Status(), game::CompleteStatus::Failed);
}

TEST(GameLoading, AnEmptyModuleListStillReachesTheSdkStepAndTheGame) {
    LogCapture log;
    LoadingRun r("");
    r.Start();
    ASSERT_TRUE(r.RunUntil([&] { return r.InGame(); }));
    EXPECT_TRUE(log.Has("[ProjectInitSettings]: Modules list is empty."));
    EXPECT_TRUE(r.parts.sdk->isCompleted);
}

TEST(GameLoading, ManualControlHoldsTheScreenAndWarnsOnceAfterTenSeconds) {
    LogCapture log;
    LoadingRun r("");
    r.Start();
    // Set before any further frame runs, so the sequence finds the flag when it reaches its end.
    r.parts.loading->useManualControl = true;
    ASSERT_TRUE(r.RunUntil([&] { return !r.samples.empty() && r.samples.back().message == "Completed"; }));
    // Twelve seconds pass the ten-second mark with room to spare, so a warning repeated on later
    // frames would show in the count.
    r.run.Seconds(12);
    EXPECT_TRUE(game::GameLoading::IsActive);
    const std::string warning =
        "[Loading]: Seems like you forget to call MarkAsReadyToHide method to finish the loading process.";
    EXPECT_EQ(log.Count(warning), 1);
    game::GameLoading::MarkAsReadyToHide();
    ASSERT_TRUE(r.RunUntil([&] { return r.InGame(); }));
}

TEST(SystemMessage, AMessageWhileTheLoadingPanelIsUpIsDroppedAndToastsFadeOnRealTime) {
    LogCapture log;
    // This has to precede the run below, whose scene brings the view that takes messages.
    game::SystemMessage::ShowMessage("nobody listens");
    EXPECT_TRUE(log.Has("[System Message]: ShowMessage called but module is not initialized."));

    LoadingRun r("");
    r.Start();
    r.run.Frames(3);
    auto* view = r.parts.initializer->node()->GetComponentInChildren<game::SystemMessageBehavior>(true);
    ASSERT_NE(view, nullptr);
    game::SystemMessage::ShowLoadingPanel();
    game::SystemMessage::ShowMessage("dropped");
    EXPECT_FALSE(view->messageShown());
    game::SystemMessage::HideLoadingPanel();

    engine::Time::timeScale = 0;  // toasts run on real time
    game::SystemMessage::ShowMessage("Saved!", 1.0f);
    EXPECT_TRUE(view->messageShown());
    EXPECT_EQ(view->messageText(), "Saved!");
    // The toast was asked to stay 1 second: at 1.4 it is still fading and at 1.6 it is gone, so
    // the fade must end between those two.
    r.run.Seconds(1.4);
    EXPECT_TRUE(view->messageShown());  // fading
    r.run.Seconds(0.2);
    EXPECT_FALSE(view->messageShown());
}
