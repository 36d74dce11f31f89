// Cost of one board change with ten open orders binding their items again, next to an empty
// frame on the same full board, in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/headless_frame.h"
#include "bench/merge_board.h"
#include "game/tasks/client_order_task.h"

namespace {

// Ten orders of two to three items each, some on the board and some not (grade 10 never is).
std::vector<std::shared_ptr<game::ClientOrderTask>> TenOrders() {
    std::vector<std::shared_ptr<game::ClientOrderTask>> orders;
    for (int o = 0; o < 10; ++o) {
        std::vector<game::OrderItemState> items;
        for (int i = 0; i < 2 + o % 2; ++i)
            items.push_back({bench::KindAt((o + i) % bench::kKinds), 1 + (o * 3 + i) % bench::kGrades});
        orders.push_back(std::make_shared<game::ClientOrderTask>("order" + std::to_string(o), nullptr, items, 10));
    }
    return orders;
}

void BM_EmptyFrameOnAFullBoard(benchmark::State& state) {
    bench::HeadlessFrame frame;
    bench::Board board;
    for (auto _ : state) frame.app().RunFrame();
}
BENCHMARK(BM_EmptyFrameOnAFullBoard);

// A cell changes (an item taken off and put back, as a merge or a sale does), the board raises
// its change, every order binds again, and the frame runs.
void BM_FieldChangeWithTenOrders(benchmark::State& state) {
    bench::HeadlessFrame frame;
    bench::Board board;
    auto orders = TenOrders();
    auto subscription = game::MergeGrid::OnFieldChanged.Subscribe([&] {
        for (auto& order : orders) order->OnFieldChanged(*board.grid);
    });
    board.grid->RaiseFieldChanged();
    int bound = 0;
    for (const auto& order : orders)
        for (const auto& item : order->Items()) bound += item.collected;
    int step = 0;
    for (auto _ : state) {
        const int x = step % bench::kWidth;
        const int y = (step / bench::kWidth) % bench::kHeight;
        board.Put(x, y, bench::KindAt(x), bench::GradeAt(y));
        board.grid->RaiseFieldChanged();
        frame.app().RunFrame();
        ++step;
    }
    game::MergeGrid::OnFieldChanged.Unsubscribe(subscription);
    state.counters["boundItems"] = bound;
}
BENCHMARK(BM_FieldChangeWithTenOrders);

// The same change without any order: what the board itself costs.
void BM_FieldChangeWithoutOrders(benchmark::State& state) {
    bench::HeadlessFrame frame;
    bench::Board board;
    int step = 0;
    for (auto _ : state) {
        const int x = step % bench::kWidth;
        const int y = (step / bench::kWidth) % bench::kHeight;
        board.Put(x, y, bench::KindAt(x), bench::GradeAt(y));
        board.grid->RaiseFieldChanged();
        frame.app().RunFrame();
        ++step;
    }
}
BENCHMARK(BM_FieldChangeWithoutOrders);

}  // namespace

BENCHMARK_MAIN();
