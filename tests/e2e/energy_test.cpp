// Energy across a quit: spend it brewing, close the game, come back later.
#include <gtest/gtest.h>

#include <utility>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {
constexpr int64_t kStart = 1'800'000'000;

int EnergyOf(const e2e::GameRun& run) {
    for (auto it = run.replies.rbegin(); it != run.replies.rend(); ++it)
        if (it->contains("energy") && (*it)["energy"].is_object()) return (*it)["energy"]["current"].get<int>();
    return -1;
}

// The wall clock of the run's last answer, in Unix seconds.
int64_t ClockOf(const e2e::GameRun& run) {
    for (auto it = run.replies.rbegin(); it != run.replies.rend(); ++it)
        if (it->contains("utcUnixMillis")) return (*it)["utcUnixMillis"].get<int64_t>() / 1000;
    return -1;
}

e2e::GameRun Session(const std::string& dir, int64_t clockStart, std::vector<json> play) {
    std::vector<json> cmds = {{{"cmd", "wait"}, {"seconds", 3.2}}};
    for (auto& c : play) cmds.push_back(c);
    cmds.push_back({{"cmd", "state"}});
    cmds.push_back({{"cmd", "quit"}});
    return e2e::RunGame({dir, {"--clock-start", std::to_string(clockStart)}}, cmds);
}
}  // namespace

TEST(Energy, SpentEnergyComesBackWhileTheGameIsClosed) {
    e2e::ScratchDir dir;
    // The welcome's 20 points lift the full bar to 120, and nothing comes back above the
    // maximum, so the player brews it down below 100. Select the glowing teapot, then brew:
    // each brew costs one point and fills one of the starting board's three open cells,
    // (2, 1), (4, 0) and (5, 0); selling what was brewed there makes room for the next round.
    constexpr std::pair<int, int> kOpenCells[] = {{2, 1}, {4, 0}, {5, 0}};
    std::vector<json> brew = e2e::CloseWelcome();
    for (int round = 0; round < 8; ++round) {
        brew.push_back({{"cmd", "tapCell"}, {"x", 3}, {"y", 1}});
        for (int i = 0; i < 3; ++i) {
            brew.push_back({{"cmd", "tapCell"}, {"x", 3}, {"y", 1}});
            brew.push_back({{"cmd", "wait"}, {"seconds", 0.6}});
        }
        for (auto [x, y] : kOpenCells) {
            brew.push_back({{"cmd", "tapCell"}, {"x", x}, {"y", y}});
            brew.push_back({{"cmd", "tap"}, {"node", "UI/Board Page/Selection Panel/Action Button"}});
        }
    }
    auto first = Session(dir.path, kStart, brew);
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    ASSERT_TRUE(e2e::ClosedWelcome(first.replies, 1));
    const int afterBrewing = EnergyOf(first);
    ASSERT_GT(afterBrewing, 0);
    ASSERT_LT(afterBrewing, 100) << "brewing did not spend the bar below its maximum";

    // 250 s after the quit two points are back (one every 120 s). The brewing took a while of
    // its own, so the time is counted from the moment the game was closed.
    const int64_t closedAt = ClockOf(first);
    ASSERT_GE(closedAt, kStart);
    auto second = Session(dir.path, closedAt + 250, {});
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_EQ(EnergyOf(second), std::min(100, afterBrewing + 2));

    // 1000 s after that, everything is back and it stops at the maximum.
    auto third = Session(dir.path, closedAt + 1250, {});
    ASSERT_EQ(third.exitCode, 0) << third.stderrText;
    EXPECT_EQ(EnergyOf(third), std::min(100, afterBrewing + 10));
}
