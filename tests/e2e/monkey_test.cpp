// A seeded stream of random taps and drags over the whole screen: the game must keep
// answering and quit cleanly, whatever a restless player does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "e2e/game_process.h"

using nlohmann::json;

TEST(Monkey, RandomTapsAndDragsNeverBreakTheGame) {
    e2e::ScratchDir dir;
    // MERGESHIRE_MONKEY_SEED explores other streams by hand; CI runs the fixed one.
    const char* seedText = std::getenv("MERGESHIRE_MONKEY_SEED");
    std::mt19937 rng(seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20261222u);
    std::uniform_real_distribution<double> x(0, 1080), y(0, 1920);
    std::uniform_int_distribution<int> cellX(0, 6), cellY(0, 8), kind(0, 9);
    std::vector<json> cmds = {{{"cmd", "wait"}, {"seconds", 3.0}}};
    for (int i = 0; i < 400; ++i) {
        switch (kind(rng)) {
            case 0: case 1: case 2:
                cmds.push_back({{"cmd", "tapCell"}, {"x", cellX(rng)}, {"y", cellY(rng)}});
                break;
            case 3: case 4: case 5:
                cmds.push_back({{"cmd", "dragCell"}, {"from", {cellX(rng), cellY(rng)}}, {"to", {cellX(rng), cellY(rng)}},
                                {"seconds", 0.15}});
                break;
            case 6: case 7:
                cmds.push_back({{"cmd", "tap"}, {"x", x(rng)}, {"y", y(rng)}});
                break;
            case 8:
                cmds.push_back({{"cmd", "drag"}, {"from", {x(rng), y(rng)}}, {"to", {x(rng), y(rng)}}, {"seconds", 0.1}});
                break;
            default:
                cmds.push_back({{"cmd", "wait"}, {"seconds", 0.4}});
        }
        if (i % 50 == 49) cmds.push_back({{"cmd", "state"}});
    }
    cmds.push_back({{"cmd", "state"}});
    cmds.push_back({{"cmd", "quit"}});
    auto run = e2e::RunGame({dir.path, {}, true, false, 300}, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText.substr(0, 2000);
    ASSERT_EQ(run.replies.size(), cmds.size()) << run.stderrText.substr(0, 2000);
    for (const auto& r : run.replies) ASSERT_TRUE(r.value("ok", false)) << r.dump().substr(0, 300);

    // What the monkey left behind loads again.
    auto again = e2e::RunGame({dir.path}, {{{"cmd", "wait"}, {"seconds", 3.0}}, {{"cmd", "state"}}, {{"cmd", "quit"}}});
    ASSERT_EQ(again.exitCode, 0) << again.stderrText.substr(0, 2000);
    EXPECT_TRUE(again.replies[1]["board"].is_object());
}
