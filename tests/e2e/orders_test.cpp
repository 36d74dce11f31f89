// Orders through the real game: a new player makes the first order on the board, hands it in on
// its card, quits before the coins' cloud lands, and finds the coins and the next order after
// the restart; the coins then buy an upgrade in the town.
#include <gtest/gtest.h>

#include <set>
#include <vector>
#include <string>
#include <utility>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

const char* kCards = "UI/Board Page/Task Area/Task Panel/Viewport/Content/";
// What the chests and spawners give is drawn at random: one seed makes every run the same.
const std::vector<std::string> kSeed = {"--seed", "7"};

bool Ok(const json& reply) { return reply.is_object() && reply.value("ok", false); }

// One move of a plain player who wants the orders' items: merge a free twin onto its pair
// (a gray twin included, which frees it), collect coins and energy, otherwise tap the chests and
// spawners in turn; what the orders ask for is kept. False when there is nothing left to do.
bool PlayOneMove(e2e::LiveGame& game, const json& state, int move) {
    std::set<std::pair<std::string, int>> wanted;
    for (const auto& order : state["tasks"]["orders"])
        for (const auto& item : order["items"]) wanted.insert({item["typeId"].get<std::string>(), item["grade"].get<int>()});
    std::vector<json> items;
    for (const auto& c : state["board"]["cells"])
        if (c["typeId"].is_string() && !c["locked"].get<bool>()) items.push_back(c);
    auto tap = [&](const json& c) {
        game.Ask({{"cmd", "tapCell"}, {"x", c["x"]}, {"y", c["y"]}});
        game.Ask({{"cmd", "wait"}, {"seconds", 0.2}});
        game.Ask({{"cmd", "tapCell"}, {"x", c["x"]}, {"y", c["y"]}});
        game.Ask({{"cmd", "wait"}, {"seconds", 0.6}});
    };
    for (const auto& a : items) {
        const std::string kind = a["itemType"];
        if (a["halfLocked"].get<bool>() || (kind != "Item" && kind != "Spawner")) continue;
        if (wanted.count({a["typeId"].get<std::string>(), a["grade"].get<int>()})) continue;
        for (const auto& b : items) {
            if (&b == &a || b["typeId"] != a["typeId"] || b["grade"] != a["grade"]) continue;
            game.Ask({{"cmd", "dragCell"}, {"from", {a["x"], a["y"]}}, {"to", {b["x"], b["y"]}}});
            game.Ask({{"cmd", "wait"}, {"seconds", 0.5}});
            return true;
        }
    }
    for (const auto& c : items)
        if (!c["halfLocked"].get<bool>() && (c["itemType"] == "CurrencyItem" || c["itemType"] == "EnergyItem")) {
            tap(c);
            return true;
        }
    std::vector<json> makers;
    for (const auto& c : items)
        if (!c["halfLocked"].get<bool>() && (c["itemType"] == "Chest" || c["itemType"] == "Spawner")) makers.push_back(c);
    if (makers.empty()) return false;
    tap(makers[static_cast<size_t>(move) % makers.size()]);
    return true;
}

const json* FindOrder(const json& state, const std::string& id) {
    for (const auto& order : state["tasks"]["orders"])
        if (order["id"] == id) return &order;
    return nullptr;
}

}  // namespace

TEST(Orders, TheFirstOrderIsMadeGivenAndPaidAndItsCoinsOutliveAQuitBeforeTheCloudLands) {
    e2e::ScratchDir dir;
    const std::string first = "zoneprog_seq_tea_street_0";
    int32_t coinsAfterGive = 0;
    {
        e2e::LiveGame game(dir.path, kSeed);
        std::vector<json> replies{game.Ask({{"cmd", "wait"}, {"seconds", 3.2}})};
        for (const auto& command : e2e::CloseWelcome()) replies.push_back(game.Ask(command));
        ASSERT_TRUE(e2e::ClosedWelcome(replies, 1));

        json state = game.Ask({{"cmd", "state"}});
        const json* order = FindOrder(state, first);
        ASSERT_NE(order, nullptr) << state["tasks"].dump();
        EXPECT_EQ((*order)["character"], "rosie");
        EXPECT_FALSE((*order)["ready"].get<bool>());
        for (int move = 0; move < 60 && !(*FindOrder(state, first))["ready"].get<bool>(); ++move) {
            ASSERT_TRUE(PlayOneMove(game, state, move)) << "nothing left to play at move " << move;
            state = game.Ask({{"cmd", "state"}});
            ASSERT_NE(FindOrder(state, first), nullptr);
        }
        order = FindOrder(state, first);
        ASSERT_TRUE((*order)["ready"].get<bool>()) << "the first order was never made: " << state["tasks"].dump();
        const int32_t coins = state["currencies"]["Coins"];
        const int32_t reward = (*order)["coins"];

        // The give pays in the frame of the tap; the quit comes before the cloud lands.
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", std::string(kCards) + "Order Card " + first + "/Give Button"}})));
        state = game.Ask({{"cmd", "state"}});
        coinsAfterGive = coins + reward;
        EXPECT_EQ(state["currencies"]["Coins"], coinsAfterGive);
        EXPECT_EQ(FindOrder(state, first), nullptr);
        EXPECT_FALSE(state["flyClouds"].empty()) << "the coins are still on their way to the counter";
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }

    e2e::LiveGame again(dir.path, kSeed);
    ASSERT_TRUE(Ok(again.Ask({{"cmd", "wait"}, {"seconds", 3.2}})));
    json state = again.Ask({{"cmd", "state"}});
    EXPECT_FALSE(state["dialog"]["shown"].get<bool>()) << "the welcome is not played twice";
    EXPECT_EQ(state["currencies"]["Coins"], coinsAfterGive);
    EXPECT_EQ(FindOrder(state, first), nullptr);
    EXPECT_NE(FindOrder(state, "zoneprog_seq_tea_street_1"), nullptr) << "the next scripted order: " << state["tasks"].dump();

    // The coins buy an upgrade.
    ASSERT_TRUE(Ok(again.Ask({{"cmd", "tap"}, {"node", "UI/Board Page/Town Button"}})));
    again.Ask({{"cmd", "wait"}, {"seconds", 1}});
    ASSERT_TRUE(Ok(again.Ask({{"cmd", "tap"}, {"node", "UI/Town Page/Build Button"}})));
    again.Ask({{"cmd", "wait"}, {"seconds", 1}});
    state = again.Ask({{"cmd", "state"}});
    std::string card;
    for (const auto& n : state["nodes"]) {
        const std::string path = n["path"];
        if (path.find("Building Card tea_shop/Build Button") != std::string::npos) card = path;
    }
    ASSERT_FALSE(card.empty());
    ASSERT_TRUE(Ok(again.Ask({{"cmd", "tap"}, {"node", card}})));
    state = again.Ask({{"cmd", "state"}});
    EXPECT_EQ(state["currencies"]["Coins"], coinsAfterGive - 20);
    EXPECT_EQ(state["town"]["buildings"][0]["id"], "tea_shop");
    EXPECT_EQ(state["town"]["buildings"][0]["step"], 1);
    ASSERT_TRUE(Ok(again.Ask({{"cmd", "quit"}})));
    EXPECT_EQ(again.Wait(), 0);
}
