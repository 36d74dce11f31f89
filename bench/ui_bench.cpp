// Layout plus drawing of the game scene's pages in one frame, with the software renderer at
// the reference size and at half of it, next to an empty frame measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/application.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui_system.h"
#include "game/scene/game_scene.h"
#include "game/tutorial/first_start_tutorial.h"

namespace {

class GameScene {
public:
    GameScene(int width, int height, bool withPages) {
        engine::PlatformLog::SetQuiet(true);
        engine::ShutdownRuntime();
        engine::AppConfig config;
        config.headless = true;
        config.width = width;
        config.height = height;
        app_ = std::make_unique<engine::Application>(config);
        std::string error;
        if (!app_->Init(&error)) std::abort();
        auto& sm = engine::SceneManager::Instance();
        sm.ClearRegistrations();
        // These play the game past its first-start tutorial.
        game::FirstStartTutorial::leaveOut = true;
        if (withPages) sm.Register("Game", game::BuildGameScene);
        else sm.Register("Empty", [](engine::SceneBuilder&) {});
        sm.LoadScene(0);
        for (int i = 0; i < 30; ++i) app_->RunFrame();  // pages shown and settled
    }
    ~GameScene() {
        engine::ShutdownRuntime();
        engine::SceneManager::Instance().ClearRegistrations();
        app_.reset();
    }
    // What a windowed frame adds to the update: layout, then drawing everything.
    void LayoutAndDraw() {
        auto* r = app_->renderer();
        engine::ui::UISystem::Layout();
        r->BeginFrame(engine::Color{1, 1, 1, 1});
        engine::ui::UISystem::Draw(*r);
        r->EndFrame();
    }

private:
    std::unique_ptr<engine::Application> app_;
};

void BM_EmptyFrame(benchmark::State& state) {
    GameScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
    for (auto _ : state) scene.LayoutAndDraw();
}

void BM_GamePagesFrame(benchmark::State& state) {
    GameScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state) scene.LayoutAndDraw();
}

}  // namespace

BENCHMARK(BM_EmptyFrame)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GamePagesFrame)->Args({1080, 1920})->Args({540, 960})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
