// Energy across a quit: spend it brewing, close the game, come back later.
#include <gtest/gtest.h>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {
constexpr int64_t kStart = 1'800'000'000;

int EnergyOf(const e2e::GameRun& run) {
    for (auto it = run.replies.rbegin(); it != run.replies.rend(); ++it)
        if (it->contains("energy") && (*it)["energy"].is_object()) return (*it)["energy"]["current"].get<int>();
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
    // Select the glowing teapot, then brew: each brew costs one point while there is room.
    std::vector<json> brew = {{{"cmd", "tapCell"}, {"x", 3}, {"y", 1}}};
    for (int i = 0; i < 4; ++i) {
        brew.push_back({{"cmd", "tapCell"}, {"x", 3}, {"y", 1}});
        brew.push_back({{"cmd", "wait"}, {"seconds", 0.6}});
    }
    auto first = Session(dir.path, kStart, brew);
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    const int afterBrewing = EnergyOf(first);
    ASSERT_GT(afterBrewing, 0);
    ASSERT_LT(afterBrewing, 100) << "brewing spent nothing";

    // 250 s later two points are back (one every 120 s).
    auto second = Session(dir.path, kStart + 250, {});
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_EQ(EnergyOf(second), std::min(100, afterBrewing + 2));

    // 1000 s after that, everything is back and it stops at the maximum.
    auto third = Session(dir.path, kStart + 1250, {});
    ASSERT_EQ(third.exitCode, 0) << third.stderrText;
    EXPECT_EQ(EnergyOf(third), std::min(100, afterBrewing + 10));
}
