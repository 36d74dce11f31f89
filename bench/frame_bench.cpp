// Cost of one headless frame (Application::RunFrame) carrying a busy scene's load of
// 10 000 live float tweens and 1 000 routines resumed every frame, next to an empty frame
// measured in the same run.
#include <benchmark/benchmark.h>

#include "headless_frame.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/routine.h"
#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "engine/platform/application.h"
#include "engine/tween/tween_manager.h"

namespace {

constexpr int kTweens = 10'000;
constexpr int kRoutines = 1'000;

class RoutineHost : public engine::Component {};

engine::Routine EveryFrame(int* resumes) {
    while (true) {
        co_await engine::NextFrame();
        ++*resumes;
    }
}

using bench::HeadlessFrame;

void BM_FrameEmpty(benchmark::State& state) {
    HeadlessFrame frame;
    for (auto _ : state) frame.app().RunFrame();
}
BENCHMARK(BM_FrameEmpty);

void BM_FrameTweensAndRoutines(benchmark::State& state) {
    HeadlessFrame frame;
    auto& tweens = engine::tween::TweenManager::Instance();
    tweens.Reserve(kTweens);
    std::vector<float> values(kTweens, 0.0f);
    for (int i = 0; i < kTweens; ++i) {
        float* v = &values[static_cast<size_t>(i)];
        // Endless yoyo: every tween stays live however long the benchmark runs.
        tweens.To([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, 0.5f + 0.001f * static_cast<float>(i % 500))
            .SetEase(engine::tween::Ease::OutQuad)
            .SetLoops(-1, engine::tween::LoopType::Yoyo);
    }
    auto* host = engine::Node::Create("Routines")->AddComponent<RoutineHost>();
    int resumes = 0;
    for (int i = 0; i < kRoutines; ++i) host->StartRoutine(EveryFrame(&resumes));
    frame.app().RunFrame();  // the tweens start and read their values
    if (tweens.ActiveCount() != kTweens || engine::RoutineScheduler::Instance().RunningCount() != kRoutines)
        state.SkipWithError("the load did not stay live");

    resumes = 0;
    for (auto _ : state) {
        frame.app().RunFrame();
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    if (resumes != static_cast<int>(state.iterations()) * kRoutines) state.SkipWithError("routines were not resumed every frame");
}
BENCHMARK(BM_FrameTweensAndRoutines);

}  // namespace

BENCHMARK_MAIN();
