// Cost of the merge board on a full 7 x 9 board: one merge through the controller (drag, magnet,
// merge, reveal check and the board snapshot into the save object), the merge-hint pair search
// that runs every idle frame when the board has no pair, and a whole frame of that board with and
// without the search, next to an empty headless frame measured in the same run.
#include <benchmark/benchmark.h>

#include "headless_frame.h"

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

constexpr int kWidth = 7;
constexpr int kHeight = 9;
constexpr int kKinds = kWidth;
constexpr int kGrades = 10;  // one more than a column needs: every grade on the board can still merge

using bench::HeadlessFrame;

game::MergeDatabase Catalogue() {
    static const char* const kEmoji[kGrades] = {"🍵", "☕", "🫖", "🧁", "🍰", "🎂", "🥧", "🍮", "🍩", "🍪"};
    game::MergeDatabase db;
    for (int k = 0; k < kKinds; ++k) {
        game::MergeItemData item;
        item.typeId = "kind" + std::to_string(k);
        for (int g = 0; g < kGrades; ++g) {
            game::MergeGradeData grade;
            grade.sprite.emoji = kEmoji[g];
            grade.displayName = item.typeId + " " + std::to_string(g + 1);
            item.grades.push_back(grade);
        }
        db.items.push_back(item);
    }
    return db;
}

// Column x holds kind x, grades 1 to 9 upwards. Every (kind, grade) appears once, so the board
// has no mergeable pair.
std::string KindAt(int x) { return "kind" + std::to_string(x); }
int GradeAt(int y) { return 1 + y; }

class Board {
public:
    Board() {
        engine::Node* canvas = engine::ui::CreateCanvas("Canvas", 0);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        engine::Node* container = engine::ui::CreatePanel("Board", canvas, engine::Color{1, 1, 1, 1});
        engine::ui::RectTransform::Of(container)->Anchor({0.5f, 0.5f}, {0, 0}, {1010, 1290});
        grid = game::MergeGrid::Create(container, canvas);
        std::vector<game::CellConfig> cells(kWidth * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) cells[static_cast<size_t>(x + y * kWidth)] = {KindAt(x), GradeAt(y)};
        level.mergeLevelData = game::MergeLevelData(kWidth, kHeight, std::move(cells));
        controller = engine::Node::Create("[Merge Controller]")->AddComponent<game::MergeController>();
        controller->database = Catalogue();
        controller->grid = grid;
        controller->levelDatabase = &level;
        controller->Init();
        controller->InitGrid();
    }

    // Puts `typeId` at `grade` on (x, y), replacing whatever stands there.
    void Put(int x, int y, const std::string& typeId, int grade) {
        grid->RemoveObject(x, y);
        grid->SpawnObject(controller->database.GetItem(typeId), grade, x, y);
    }

    game::MergeGrid* grid = nullptr;
    game::MergeController* controller = nullptr;
    game::LevelDatabase level;
};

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
