/*
 * Times the software renderer on a 1080 x 1920 surface: a composed frame of gradient, board and
 * panel, then two narrower runs for translucent rounded rectangles and for repeated text. Each
 * benchmark makes its renderer before the timed loop, and each iteration puts its draw calls
 * between BeginFrame and EndFrame, so those two calls count in the time. If no renderer can be
 * created, the run is marked as skipped and returns before the loop.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/render/renderer.h"

namespace {

using engine::Color;
using engine::Rect;
using engine::render::Renderer;
using engine::render::TextStyle;

constexpr int kWidth = 1080, kHeight = 1920;
const char* kItems[] = {"🫖", "👩‍🦰", "🪙", "💎", "⚡", "🌸", "🍞", "🏠"};

std::unique_ptr<Renderer> MakeRenderer(benchmark::State& state) {
    std::string error;
    auto renderer = engine::render::CreateSoftwareRenderer(kWidth, kHeight, &error);
    if (!renderer) state.SkipWithError(error.c_str());
    return renderer;
}

// A 7x9 board of rounded cells, each with an emoji.
void DrawBoard(Renderer& r) {
    for (int i = 0; i < 63; ++i) {
        // Column i % 7 and whole-number row i / 7, 145 apart, leave gaps of 10 between cells. The
        // last cell, i = 62, is column 6, row 8: it starts at (910, 1560) and ends at (1045,
        // 1695), inside the surface.
        const float x = 40.0f + (i % 7) * 145.0f, y = 400.0f + (i / 7) * 145.0f;
        r.FillRect({x, y, 135, 135}, {1, 1, 1, 0.8f}, 18);
        r.DrawEmoji(kItems[i % 8], {x + 15, y + 15, 105, 105});
    }
}

void DrawHud(Renderer& r, int frame) {
    r.DrawShadow({40, 54, 1000, 300}, 40, 30, {0, 0, 0, 0.3f});
    r.FillRect({40, 40, 1000, 300}, {1, 1, 1, 1}, 40);
    static const std::string labels[] = {"Order 1 🪙 120", "Order 2 💎 5", "Level 12", "Great! ✨"};
    for (int i = 0; i < 20; ++i) {
        r.DrawText(labels[i % 4], {60.0f + (i % 4) * 240, 60.0f + (i / 4) * 50, 240, 50}, TextStyle{.size = 30});
    }
    // The frame counter feeds the angle, so the arc differs from one iteration to the next.
    r.DrawArc({540, 1800}, 40, 8, frame * 6.0f, 270, {1, 0.5f, 0, 1});
}

void BM_TypicalFrame(benchmark::State& state) {
    auto r = MakeRenderer(state);
    if (!r) return;
    int frame = 0;
    for (auto _ : state) {
        r->BeginFrame({0.8f, 0.9f, 1, 1});
        r->FillVerticalGradient({0, 0, kWidth, kHeight}, Color::FromRgb(0x8FD3F4), Color::FromRgb(0xD9F2C4));
        DrawBoard(*r);
        DrawHud(*r, ++frame);
        r->EndFrame();
    }
}
BENCHMARK(BM_TypicalFrame)->Unit(benchmark::kMillisecond);

void BM_RoundedRects(benchmark::State& state) {
    auto r = MakeRenderer(state);
    if (!r) return;
    for (auto _ : state) {
        r->BeginFrame({1, 1, 1, 1});
        for (int i = 0; i < 63; ++i) {
            r->FillRect({40.0f + (i % 7) * 145.0f, 400.0f + (i / 7) * 145.0f, 135, 135}, {1, 0, 0, 0.8f}, 18);
        }
        r->EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * 63);
}
BENCHMARK(BM_RoundedRects)->Unit(benchmark::kMillisecond);

void BM_CachedText(benchmark::State& state) {
    auto r = MakeRenderer(state);
    if (!r) return;
    for (auto _ : state) {
        r->BeginFrame({1, 1, 1, 1});
        for (int i = 0; i < 100; ++i) {
            // i % 40 keeps the text on the surface: row 39 spans 1775 to 1820, and i = 40 draws
            // over row 0 again.
            r->DrawText("Merge three to make one 🪙", {20.0f, 20.0f + (i % 40) * 45.0f, 1040, 45}, TextStyle{.size = 32});
        }
        r->EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_CachedText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
