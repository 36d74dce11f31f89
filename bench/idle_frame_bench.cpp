// Cost of a window frame when nothing on screen changes: the frame itself, then the UI recorded
// and compared with what the window shows, which is left as it is. Measured in the same run: the
// same on an empty scene (the baseline), the full board drawn whole every frame (what each window
// frame cost before frames were compared), and the board while an item is dragged around (the
// frame redrawn where the item was and is).
#include <benchmark/benchmark.h>

#include "headless_frame.h"
#include "merge_board.h"

#include <cmath>

#include "engine/platform/application.h"
#include "engine/render/frame_presenter.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace {

using bench::Board;
using bench::HeadlessFrame;
using Outcome = engine::render::FramePresenter::Outcome;

constexpr engine::Color kClear = engine::Color::FromRgb(0xFFF6E5);

// What Application::RunFrame does in a window, on the headless renderer.
class WindowFrame {
public:
    explicit WindowFrame(engine::Application& app) : app_(app) {}
    Outcome Run() {
        app_.RunFrame();
        engine::ui::UISystem::Draw(presenter_.Record(*app_.renderer(), kClear));
        return presenter_.Present(*app_.renderer(), false);
    }

private:
    engine::Application& app_;
    engine::render::FramePresenter presenter_;
};

void Expect(benchmark::State& state, Outcome got, Outcome want, const char* message) {
    if (got != want) state.SkipWithError(message);
}

void BM_WindowFrameEmpty(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    WindowFrame window(frame.app());
    window.Run();
    for (auto _ : state) Expect(state, window.Run(), Outcome::Unchanged, "an empty frame was drawn");
}
BENCHMARK(BM_WindowFrameEmpty);

// Past the merge-hint delay on a board without a pair: the hint search runs every frame and
// nothing moves.
void BM_WindowFrameIdleFullBoard(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    WindowFrame window(frame.app());
    for (int i = 0; i < 8 * 60; ++i) window.Run();
    if (board.controller->HintShowing()) state.SkipWithError("the board shows a hint");
    for (auto _ : state) Expect(state, window.Run(), Outcome::Unchanged, "an idle board frame was drawn");
}
BENCHMARK(BM_WindowFrameIdleFullBoard);

void BM_WindowFrameFullBoardDrawnWhole(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    for (int i = 0; i < 8 * 60; ++i) frame.app().RunFrame();
    auto& renderer = *frame.app().renderer();
    for (auto _ : state) {
        frame.app().RunFrame();
        renderer.BeginFrame(kClear);
        engine::ui::UISystem::Draw(renderer);
        renderer.EndFrame();
    }
}
BENCHMARK(BM_WindowFrameFullBoardDrawnWhole);

// An item held and moved in a circle over the board, one step a frame, as a finger would.
void BM_WindowFrameFullBoardDragging(benchmark::State& state) {
    HeadlessFrame frame(1080, 1920);
    Board board;
    WindowFrame window(frame.app());
    window.Run();
    engine::ui::UISystem::Layout();
    auto* cell = board.grid->GetBackground(3, 4);
    const engine::Vec2 from =
        engine::ui::RectTransform::Of(cell->node())->worldRect().Center() * engine::ui::UISystem::ScaleOf(cell->node());
    engine::ui::PointerEventData e;
    e.position = e.pressPosition = from;
    board.controller->BeginDrag(cell, e);
    int step = 0;
    std::int64_t inPart = 0;
    for (auto _ : state) {
        const float a = static_cast<float>(++step) * 0.05f;
        e.position = from + engine::Vec2{std::cos(a) * 200 - 200, std::sin(a) * 300};
        board.controller->UpdateDrag(e);
        inPart += window.Run() == Outcome::RedrawnInPart;
    }
    e.position = from;
    board.controller->EndDrag(e);
    state.counters["inPart"] = benchmark::Counter(static_cast<double>(inPart) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WindowFrameFullBoardDragging);

}  // namespace

BENCHMARK_MAIN();
