// The merge board through the real binary: merge, move and displace, then a restart.
#include <gtest/gtest.h>

#include "e2e/game_process.h"

using nlohmann::json;

TEST(Board, MergesMovesAndDisplacementsSurviveARestart) {
    e2e::ScratchDir dir;
    std::vector<json> first = {{{"cmd", "wait"}, {"seconds", 3.2}}};
    e2e::Append(first, e2e::CloseWelcome());
    const size_t beforeAt = first.size() - 1;  // the welcome's last answer shows the board
    e2e::Append(first, {
                           {{"cmd", "dragCell"}, {"from", {1, 0}}, {"to", {2, 0}}},  // the two old teapots merge
                           {{"cmd", "dragCell"}, {"from", {0, 0}}, {"to", {4, 0}}},  // a move to an empty cell
                           {{"cmd", "dragCell"}, {"from", {0, 1}}, {"to", {4, 0}}},  // onto an item: it makes room
                           {{"cmd", "state"}},
                           {{"cmd", "quit"}},
                       });
    auto run = e2e::RunGame({dir.path}, first);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.replies.size(), first.size()) << run.stderrText;
    ASSERT_TRUE(e2e::ClosedWelcome(run.replies, 1));
    const json& before = run.replies[beforeAt];
    ASSERT_TRUE(before["board"].is_object());
    EXPECT_EQ(before["board"]["width"], 7);
    EXPECT_EQ(before["board"]["height"], 9);
    const json* a = e2e::Cell(before, 1, 0);
    const json* b = e2e::Cell(before, 2, 0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ((*a)["typeId"], (*b)["typeId"]);
    ASSERT_EQ((*a)["grade"], (*b)["grade"]);
    const json moved = *e2e::Cell(before, 0, 0);
    const json displacing = *e2e::Cell(before, 0, 1);

    const json after = e2e::LastState(run);
    EXPECT_TRUE((*e2e::Cell(after, 1, 0))["typeId"].is_null());
    EXPECT_EQ((*e2e::Cell(after, 2, 0))["grade"], (*b)["grade"].get<int>() + 1);
    EXPECT_EQ((*e2e::Cell(after, 4, 0))["typeId"], displacing["typeId"]);
    EXPECT_TRUE((*e2e::Cell(after, 0, 1))["typeId"].is_null());
    // The moved item made room: it stands on one of the eight cells around (4, 0).
    int found = 0;
    for (const auto& c : after["board"]["cells"])
        if (c["typeId"] == moved["typeId"] && c["grade"] == moved["grade"] && std::abs(c["x"].get<int>() - 4) <= 1 &&
            c["y"].get<int>() <= 1 && !(c["x"] == 4 && c["y"] == 0))
            ++found;
    EXPECT_GE(found, 1);

    auto again = e2e::RunGame({dir.path}, {{{"cmd", "wait"}, {"seconds", 3.2}}, {{"cmd", "state"}}, {{"cmd", "quit"}}});
    ASSERT_EQ(again.exitCode, 0) << again.stderrText;
    const json restarted = e2e::LastState(again);
    EXPECT_EQ(restarted["board"]["cells"], after["board"]["cells"]);
}
