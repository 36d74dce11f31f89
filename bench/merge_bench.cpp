// Cost of the merge board on a full 7 x 9 board: one merge through the controller (drag, magnet,
// merge, reveal check and the board snapshot into the save object), the merge-hint pair search
// that runs every idle frame when the board has no pair, and a whole frame of that board with and
// without the search, next to an empty headless frame measured in the same run.
#include <benchmark/benchmark.h>

#include "headless_frame.h"
#include "merge_board.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/application.h"
#include "engine/ui/event_system.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/field/merge_field_object.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/grid/merge_save.h"
#include "game/merge/merge_controller.h"

namespace {

using bench::Board;
using bench::GradeAt;
using bench::HeadlessFrame;
using bench::KindAt;

engine::Vec2 PixelOf(game::MergeGrid* grid, int x, int y) {
    auto* node = grid->GetBackground(x, y)->node();
    return engine::ui::RectTransform::Of(node)->worldRect().Center() * engine::ui::UISystem::ScaleOf(node);
}

// (a) A drag of one twin onto the other, merged by the magnet, with the save snapshot of the
// whole board that every merge ends with. The twins are put back, untimed, after each merge.
void BM_MergeWithSnapshot(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    frame.app().RunFrame();
    const std::string twin = KindAt(0);
    const int grade = GradeAt(0);
    // (0, 0) already holds kind0 grade 1; (3, 4) becomes its twin.
    board.Put(3, 4, twin, grade);
    frame.app().RunFrame();
    engine::ui::UISystem::Layout();
    const engine::Vec2 from = PixelOf(board.grid, 3, 4);
    // The icon rides dragYOffset above the finger: this puts it right on the twin.
    const engine::Vec2 to = PixelOf(board.grid, 0, 0) + engine::Vec2{0, board.controller->dragYOffset};
    const std::string kept = KindAt(3);
    const int keptGrade = GradeAt(4);
    int merges = 0;
    for (auto _ : state) {
        engine::ui::PointerEventData e;
        e.position = e.pressPosition = from;
        board.controller->BeginDrag(board.grid->GetBackground(3, 4), e);
        e.position = to;
        board.controller->UpdateDrag(e);
        board.controller->EndDrag(e);
        state.PauseTiming();
        if (board.grid->GetCell(0, 0)->Occupant && board.grid->GetCell(0, 0)->Occupant->Grade == grade + 1) ++merges;
        board.controller->Deselect();  // the merge selected its result, which goes now
        board.Put(0, 0, twin, grade);
        board.Put(3, 4, twin, grade);
        frame.app().RunFrame();  // frees the merged pair
        state.ResumeTiming();
    }
    board.Put(3, 4, kept, keptGrade);
    if (merges != static_cast<int>(state.iterations())) state.SkipWithError("a drag did not merge");
}
BENCHMARK(BM_MergeWithSnapshot);

// The snapshot alone, for scale: the board into a save object.
void BM_CollectSaveData(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    frame.app().RunFrame();
    game::MergeSave save;
    for (auto _ : state) {
        board.controller->CollectSaveData(save);
        benchmark::DoNotOptimize(save.Cells.data());
    }
}
BENCHMARK(BM_CollectSaveData);

// (b) The merge-hint pair search over a full board that has no pair: what every idle frame pays.
void BM_HintPairSearchNoPair(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    frame.app().RunFrame();
    for (auto _ : state) {
        game::MergeFieldObject *a = nullptr, *b = nullptr;
        bool found = board.controller->FindHintPair(a, b);
        benchmark::DoNotOptimize(found);
        if (found) {
            state.SkipWithError("the board has a pair");
            break;
        }
    }
}
BENCHMARK(BM_HintPairSearchNoPair);

// A whole idle frame of that board once the hint delay has passed (the search runs every frame).
void BM_FrameIdleFullBoard(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    for (int i = 0; i < 8 * 60; ++i) frame.app().RunFrame();
    if (board.controller->IdleTime() < board.controller->mergeHintDelay || board.controller->HintShowing())
        state.SkipWithError("the board is not idle without a hint");
    for (auto _ : state) frame.app().RunFrame();
}
BENCHMARK(BM_FrameIdleFullBoard);

// The same frame before the hint delay has passed: the board's frame without the pair search.
void BM_FrameFullBoardBeforeHintDelay(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    frame.app().RunFrame();
    for (auto _ : state) {
        board.controller->ResetIdle();
        frame.app().RunFrame();
    }
}
BENCHMARK(BM_FrameFullBoardBeforeHintDelay);

// (c) An empty headless frame, the baseline.
void BM_FrameEmpty(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    for (auto _ : state) frame.app().RunFrame();
}
BENCHMARK(BM_FrameEmpty);

}  // namespace

BENCHMARK_MAIN();
