#pragma once
// In-process start-up runs: a headless application, a captured log, and a recording module.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "engine/net/reachability.h"
#include "engine/platform/application.h"
#include "game/boot/boot_scenes.h"
#include "game/core/reset_for_tests.h"
#include "game/boot/game_loading.h"
#include "game/core/init_module.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace boottest {

using test_support::LogCapture;

// A headless run for start-up tests: the shared headless fixture, plus the start-up state
// that outlives a scene (scene list, forced reachability, time scale, stray loading tasks).
class HeadlessRun {
public:
    ~HeadlessRun() {
        engine::ShutdownRuntime();
        engine::SceneManager::Instance().ClearRegistrations();
        engine::net::SetReachabilityOverride(std::nullopt);
        engine::Time::timeScale = 1;
        // Tasks registered by SDK objects of a run without a loading object stay behind otherwise.
        game::ResetBootForTests();
        game::ResetCoreForTests();
    }
    void Frames(int n) { app_.RunFrames(n); }
    // Frames until `seconds` of real time have passed on the manual clock.
    void Seconds(double seconds) {
        const double until = engine::Time::realtimeSinceStartup() + seconds - 1e-9;
        while (engine::Time::realtimeSinceStartup() < until) app_.RunFrames(1);
    }
    template <class Pred> bool FramesUntil(Pred pred, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (pred()) return true;
            app_.RunFrames(1);
        }
        return pred();
    }
    engine::Application& app() { return app_.app(); }

private:
    test_support::HeadlessApp app_;
};

// A module that writes "init:<name>" when started, ends after `frames` frames and writes
// "unload:<name>" when unloaded.
class RecordingModule : public game::InitModule {
public:
    RecordingModule(std::string name, std::vector<std::string>* journal, int frames = 0)
        : name_(std::move(name)), journal_(journal), frames_(frames) {}
    std::string ModuleName() const override { return name_; }
    engine::Routine InitAsync(engine::Node*) override {
        journal_->push_back("init:" + name_);
        for (int i = 0; i < frames_; ++i) co_await engine::NextFrame();
        journal_->push_back("ready:" + name_);
    }
    void Unload() override { journal_->push_back("unload:" + name_); }

private:
    std::string name_;
    std::vector<std::string>* journal_;
    int frames_;
};

}  // namespace boottest
