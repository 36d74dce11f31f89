// Player actions per second of the economy simulator on the shipped content, next to one merge
// through the board's controller on a full board (drag, merge, reveal check, board snapshot)
// measured in the same run: the simulator's action (a look at the board, the greedy choice,
// the rule, and its share of frames and flights) in units of that raw merge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/headless_frame.h"
#include "bench/merge_board.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "tools/economy_sim/economy_sim.h"

#ifndef MERGESHIRE_SOURCE_ASSETS
#define MERGESHIRE_SOURCE_ASSETS "assets"
#endif

namespace {

engine::Vec2 PixelOf(game::MergeGrid* grid, int x, int y) {
    auto* node = grid->GetBackground(x, y)->node();
    return engine::ui::RectTransform::Of(node)->worldRect().Center() * engine::ui::UISystem::ScaleOf(node);
}

// The baseline: the twin at (3, 4) dragged onto (0, 0) and merged; both put back untimed.
void BM_RawMerge(benchmark::State& state) {
    bench::HeadlessFrame frame(1080, 1920);
    bench::Board board;
    frame.app().RunFrame();
    const std::string twin = bench::KindAt(0);
    const int grade = bench::GradeAt(0);
    board.Put(3, 4, twin, grade);
    frame.app().RunFrame();
    engine::ui::UISystem::Layout();
    const engine::Vec2 from = PixelOf(board.grid, 3, 4);
    const engine::Vec2 to = PixelOf(board.grid, 0, 0) + engine::Vec2{0, board.controller->dragYOffset};
    for (auto _ : state) {
        engine::ui::PointerEventData e;
        e.position = e.pressPosition = from;
        board.controller->BeginDrag(board.grid->GetBackground(3, 4), e);
        e.position = to;
        board.controller->UpdateDrag(e);
        board.controller->EndDrag(e);
        state.PauseTiming();
        board.controller->Deselect();
        board.Put(0, 0, twin, grade);
        board.Put(3, 4, twin, grade);
        frame.app().RunFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawMerge);

// Whole simulated games from a fresh save, each cut at 3,000 actions (start-up and tear-down
// included); items are player actions.
void BM_SimulatorActions(benchmark::State& state) {
    tools::SimOptions options;
    options.assets = MERGESHIRE_SOURCE_ASSETS;
    options.maxActions = 3'000;
    int64_t actions = 0;
    int64_t frames = 0;
    uint64_t seed = 1;
    for (auto _ : state) {
        options.seed = seed++;
        const tools::SimResult run = tools::EconomySim(options).Run();
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        actions += run.total.actions;
        frames += run.frames;
    }
    state.SetItemsProcessed(actions);
    state.counters["actionsPerRun"] = static_cast<double>(actions) / static_cast<double>(state.iterations());
    state.counters["framesPerAction"] =
        static_cast<double>(frames) / static_cast<double>(std::max<int64_t>(actions, 1));
}
BENCHMARK(BM_SimulatorActions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
