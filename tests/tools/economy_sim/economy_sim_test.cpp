// The shipped content played to the end by the economy simulator: every seed finishes the last
// zone without a dead end, within the time the content is paced for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"

#include "tools/economy_sim/economy_sim.h"
#include "tools/economy_sim/sim_report.h"

namespace {

// The town costs 8,425 coins. Progression steps and level-ups pay about 2,500 of them; the rest
// comes from orders, which pay about 4 coins for every product they take (the median of the order
// templates; an order item of grade g is 2^(g-1) products, one energy each). That is about 1,400
// energy, of which the start, the rewards and the levels give about 500; the remaining 900
// regenerate at 30 an hour: about 30 hours of a player coming back whenever energy is full. A
// greedy player wastes some (products sold to make room, spawns no order needed), so the bound
// allows half again.
constexpr double kDesignedHours = 45;

tools::SimOptions Shipped(uint64_t seed) {
    tools::SimOptions options;
    options.assets = MERGESHIRE_SOURCE_ASSETS;
    options.seed = seed;
    options.maxActions = 25'000;
    return options;
}

TEST(EconomySimTest, EverySeedFinishesTheLastZoneWithinTheDesignedHours) {
    for (uint64_t seed : {1, 2, 3}) {
        const tools::SimResult run = tools::EconomySim(Shipped(seed)).Run();
        SCOPED_TRACE(tools::SimReport::OneRun(run));
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.deadEnd, "") << "seed " << seed;
        EXPECT_TRUE(run.finished) << "seed " << seed << " ended in " << run.lastZone << " at level " << run.lastLevel;
        EXPECT_LE(run.total.Seconds(), kDesignedHours * 3600) << "seed " << seed;
    }
}

// A seed plays the same game every time, also after other runs in the same process: nothing of
// one run's process-wide state leaks into the next.
TEST(EconomySimTest, ASeedPlaysTheSameGameAgain) {
    tools::SimOptions options = Shipped(7);
    options.maxActions = 1'500;
    const tools::SimResult first = tools::EconomySim(options).Run();
    ASSERT_EQ(first.error, "");
    ASSERT_GT(first.total.actions, 0);
    options.seed = 8;
    tools::EconomySim(options).Run();
    options.seed = 7;
    const tools::SimResult again = tools::EconomySim(options).Run();
    EXPECT_EQ(tools::SimReport::OneRun(again), tools::SimReport::OneRun(first));
}

// An order nothing on the board can make stops the run with a dead end that names the order, the
// item, and that no producer of it stands on the board.
TEST(EconomySimTest, AnOrderNobodyCanMakeIsADeadEndNamingItsIdAndItem) {
    test_support::TempDir dir;
    const auto assets = dir.Path() / "assets";
    std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, assets, std::filesystem::copy_options::recursive);
    const auto file = assets / "content" / "first_start_tutorial.json";
    nlohmann::json tutorial = nlohmann::json::parse(std::ifstream(file));
    tutorial["taskItems"] = nlohmann::json::array({{{"typeId", "yarn"}, {"grade", 6}}});
    std::ofstream(file) << tutorial.dump(2);

    tools::SimOptions options = Shipped(1);
    options.assets = assets;
    options.progressWindow = 300;
    options.maxActions = 3'000;
    const tools::SimResult run = tools::EconomySim(options).Run();
    ASSERT_EQ(run.error, "");
    EXPECT_FALSE(run.finished);
    // "(no yarn and nothing that makes it)" or "(nothing on the board makes yarn)", as the board has it.
    EXPECT_NE(run.deadEnd.find("tutorial_first_order asks for yarn 6 ("), std::string::npos) << run.deadEnd;
    EXPECT_NE(run.deadEnd.find("makes"), std::string::npos) << run.deadEnd;
    EXPECT_LE(run.total.actions, 400);
}

}  // namespace
