#pragma once
// A headless engine for one test: a small off-screen Application on a manual clock, with
// every process-wide piece of engine state (scenes, routines, tweens, queued input, time)
// wiped before and after, so that tests cannot leak into each other through the singletons.
//
//   test_support::HeadlessApp app;      // Init()ed; frame 0, game time 0
//   auto* node = engine::Node::Create("Player");
//   app.RunFrames(1);                    // one frame of 1/60 s
//   app.RunSeconds(2.0);                 // 120 more frames
//   app.clock().AdvanceUtc(3600);        // move the wall clock only
//
// Use it as a member of a test fixture or as a local in a TEST. Only one may exist at a time.
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "engine/platform/application.h"

namespace test_support {

struct HeadlessAppOptions {
    int width = 108;   // a tenth of the reference portrait screen: cheap to draw, same aspect
    int height = 192;
    double fixedStep = 1.0 / 60.0;
    int64_t clockStartUnixSeconds = 1'767'225'600;  // 2026-01-01T00:00:00Z, the same for every run
};

class HeadlessApp {
public:
    explicit HeadlessApp(HeadlessAppOptions options = {}) : options_(options) {
        ResetEngineState();
        engine::AppConfig config;
        config.headless = true;
        config.width = options_.width;
        config.height = options_.height;
        config.fixedStep = options_.fixedStep;
        config.clockStartUnixSeconds = options_.clockStartUnixSeconds;
        app_ = std::make_unique<engine::Application>(config);
        std::string error;
        if (!app_->Init(&error)) throw std::runtime_error("headless application failed to start: " + error);
    }

    ~HeadlessApp() {
        ResetEngineState();
        app_.reset();
    }

    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    engine::Application& app() { return *app_; }
    // The clock the frames advance; move real time or the wall clock between frames with it.
    engine::ManualClock& clock() { return *app_->manualClock(); }
    double fixedStep() const { return options_.fixedStep; }

    // Runs n frames; each advances real time by the fixed step.
    void RunFrames(int n) {
        for (int i = 0; i < n; ++i) app_->RunFrame();
    }
    // Runs enough frames to cover the given seconds of real time (rounded up to whole frames).
    void RunSeconds(double seconds) {
        RunFrames(static_cast<int>(std::ceil(seconds / options_.fixedStep - 1e-9)));
    }

    // Builds an empty scene under a fresh name, loads it and runs the frame that activates it,
    // so that Node::Create has an active scene to put nodes in. Returns the scene.
    engine::Scene* LoadEmptyScene() {
        auto& sm = engine::SceneManager::Instance();
        int index = sm.Register("HeadlessScene" + std::to_string(sm.SceneCountInBuildSettings()),
                                [](engine::SceneBuilder&) {});
        sm.LoadScene(index);
        RunFrames(1);
        return sm.ActiveScene();
    }

    // What the fixture wipes, public for tests that need a clean slate in the middle.
    static void ResetEngineState() {
        engine::ShutdownRuntime();
        engine::SceneManager::Instance().sceneLoaded.Clear();
        engine::Application::onPause.Clear();
        engine::Application::onFocus.Clear();
        engine::Application::onQuit.Clear();
        engine::Time::maximumDeltaTime = 1.0f / 3.0f;
        engine::Time::SetClock(std::make_shared<engine::ManualClock>());
    }

private:
    HeadlessAppOptions options_;
    std::unique_ptr<engine::Application> app_;
};

}  // namespace test_support
