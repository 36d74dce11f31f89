/*
 * Gives a benchmark a fresh engine: the constructor clears whatever runtime an earlier one left,
 * starts the application and runs one frame, so timing begins with the scene loaded. The runtime
 * is shared by the whole process, so two of these must not overlap.
 */
#pragma once
// A headless application with an active, empty scene for benchmarks, torn down with the runtime.
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/application.h"

namespace bench {

class HeadlessFrame {
public:
    explicit HeadlessFrame(int width = 108, int height = 192) {
        engine::PlatformLog::SetQuiet(true);
        engine::ShutdownRuntime();
        engine::AppConfig config;
        config.headless = true;
        config.width = width;
        config.height = height;
        config.fixedStep = 1.0 / 60.0;
        config.clockStartUnixSeconds = 1'767'225'600;
        app_ = std::make_unique<engine::Application>(config);
        std::string error;
        if (!app_->Init(&error)) std::abort();
        auto& sm = engine::SceneManager::Instance();
        // The scene count makes the name differ as scenes are added: with two registered, the next
        // is "Bench2".
        sm.LoadScene(sm.Register("Bench" + std::to_string(sm.SceneCountInBuildSettings()), [](engine::SceneBuilder&) {}));
        app_->RunFrame();
    }
    ~HeadlessFrame() {
        // The runtime goes down first, while the application object still exists.
        engine::ShutdownRuntime();
        app_.reset();
    }
    HeadlessFrame(const HeadlessFrame&) = delete;
    HeadlessFrame& operator=(const HeadlessFrame&) = delete;
    engine::Application& app() { return *app_; }

private:
    std::unique_ptr<engine::Application> app_;
};

}  // namespace bench
