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
#include "game/boot/game_loading.h"
#include "game/boot/init_module.h"

namespace boottest {

struct LogLine {
    int level;  // 0 info, 1 warning, 2 error
    bool platform;
    std::string text;
};

// Captures development and platform log lines for the lifetime of the object.
class LogCapture {
public:
    LogCapture() {
        engine::LogManager::SetTestSink(
            [](engine::LogCategory, int level, std::string_view m, void* self) {
                static_cast<LogCapture*>(self)->lines.push_back({level, false, std::string(m)});
            },
            this);
        engine::PlatformLog::SetTestSink(
            [](engine::PlatformLog::Level level, std::string_view m, void* self) {
                static_cast<LogCapture*>(self)->lines.push_back({static_cast<int>(level), true, std::string(m)});
            },
            this);
        engine::PlatformLog::SetQuiet(true);
    }
    ~LogCapture() {
        engine::LogManager::SetTestSink(nullptr, nullptr);
        engine::PlatformLog::SetTestSink(nullptr, nullptr);
        engine::PlatformLog::SetQuiet(false);
    }
    bool Has(const std::string& text) const {
        for (auto& l : lines)
            if (l.text == text) return true;
        return false;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (auto& l : lines) n += l.text == text;
        return n;
    }
    std::vector<LogLine> lines;
};

// A headless application with a fresh clock; everything it made is torn down at the end.
class HeadlessRun {
public:
    HeadlessRun() : app_(MakeConfig()) {
        std::string error;
        EXPECT_TRUE(app_.Init(&error)) << error;
    }
    ~HeadlessRun() {
        engine::ShutdownRuntime();
        engine::SceneManager::Instance().ClearRegistrations();
        engine::net::SetReachabilityOverride(std::nullopt);
        engine::Time::timeScale = 1;
        // Tasks registered by SDK objects of a run without a loading object stay behind otherwise.
        game::GameLoading::loadingTasks.clear();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) app_.RunFrame();
    }
    // Frames until `seconds` of real time have passed on the manual clock.
    void Seconds(double seconds) {
        const double until = engine::Time::realtimeSinceStartup() + seconds - 1e-9;
        while (engine::Time::realtimeSinceStartup() < until) app_.RunFrame();
    }
    template <class Pred> bool FramesUntil(Pred pred, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (pred()) return true;
            app_.RunFrame();
        }
        return pred();
    }
    engine::Application& app() { return app_; }

private:
    static engine::AppConfig MakeConfig() {
        engine::AppConfig c;
        c.headless = true;
        c.width = 108;
        c.height = 192;
        return c;
    }
    engine::Application app_;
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
