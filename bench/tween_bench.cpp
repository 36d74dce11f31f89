// Cost of one TweenManager::Update with many live tweens, next to an empty one in the same run.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "engine/tween/tween_manager.h"

namespace {

using engine::tween::Ease;
using engine::tween::LoopType;
using engine::tween::TweenManager;

// Update gets this same step for both arguments, so the simulated time per iteration does not
// depend on how long the iteration really took.
constexpr float kFrame = 1.0f / 60.0f;

void BM_TweenUpdateEmpty(benchmark::State& state) {
    TweenManager tweens;
    for (auto _ : state) tweens.Update(kFrame, kFrame);
}
BENCHMARK(BM_TweenUpdateEmpty);

// Steady state: endless yoyo tweens, nothing starts or ends.
void BM_TweenUpdateFloats(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    TweenManager tweens;
    tweens.Reserve(count);
    std::vector<float> values(count, 0.0f);
    for (size_t i = 0; i < count; ++i) {
        // The setter keeps a raw pointer into the vector, which is sized up front and must not
        // grow while the tweens run.
        float* v = &values[i];
        // Durations run from 0.5 s (i = 0) to 0.999 s (i = 499), so the yoyo turns spread over
        // many frames instead of falling together.
        tweens.To([v] { return *v; }, [v](float x) { *v = x; }, 1.0f, 0.5f + 0.001f * static_cast<float>(i % 500))
            .SetEase(Ease::OutQuad)
            .SetLoops(-1, LoopType::Yoyo);
    }
    for (auto _ : state) {
        tweens.Update(kFrame, kFrame);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TweenUpdateFloats)->Arg(1000)->Arg(10000);

// Short tweens that start a replacement from OnComplete: removal and queued starts every frame.
void BM_TweenUpdateFloatsChurn(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    TweenManager tweens;
    tweens.Reserve(count * 2);
    std::vector<float> values(count, 0.0f);
    // The lambda is stored in a std::function so that it can name itself; OnComplete holds it by
    // reference, so it must outlive the updates.
    std::function<void(size_t)> start = [&](size_t i) {
        float* v = &values[i];
        // The target flips with the value reached: a tween that ended at 1 is followed by one to
        // 0. Lengths of 0.25 to 0.499 s mean 15 to about 30 frames.
        tweens.To([v] { return *v; }, [v](float x) { *v = x; }, *v > 0.5f ? 0.0f : 1.0f, 0.25f + 0.001f * (i % 250))
            .SetEase(Ease::OutQuad)
            .OnComplete([&start, i] { start(i); });
    };
    for (size_t i = 0; i < count; ++i) start(i);
    for (auto _ : state) {
        tweens.Update(kFrame, kFrame);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TweenUpdateFloatsChurn)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
