// What the board pays is kept when the game ends while the icons are still flying: the balance
// changes and is saved with the tap, the fly-cloud only shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

int Balance(const json& state, const std::string& what) {
    if (what == "Energy") return state["energy"]["current"].get<int>();
    return state["currencies"][what].get<int>();
}

// Puts one item on an otherwise untouched starting board, through the saved board.
void PutOnSavedBoard(const std::string& dataDir, int x, int y, const std::string& typeId) {
    const auto file = std::filesystem::path(dataDir) / "save.save";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    json save = json::parse(text.str());
    for (auto& c : save["containers"])
        if (c["key"] == "MergeGrid")
            c["json"] = json{{"Cells",
                              {{{"X", x},
                                {"Y", y},
                                {"TypeId", typeId},
                                {"Grade", 1},
                                {"IsHalfLocked", false},
                                {"IsLocked", false},
                                {"CustomData", nullptr}}}}}
                            .dump();
    std::ofstream(file, std::ios::trunc) << save.dump();
}

}  // namespace

TEST(Credit, WhatTheBoardPaysSurvivesAQuitWhileItsIconsFly) {
    const json wait = {{"cmd", "wait"}, {"seconds", 3.2}};
    struct Case {
        const char* what;
        const char* balance;
        int x, y;          // the item used
        const char* put;   // an item to place there first through the save, or null
        std::vector<json> use;
        int gain;
    } cases[] = {
        // The starting board's purse in the bottom-right corner: tap to select, tap to collect.
        {"5 coins collected", "Coins", 6, 0, nullptr,
         {{{"cmd", "tapCell"}, {"x", 6}, {"y", 0}}, {{"cmd", "tapCell"}, {"x", 6}, {"y", 0}}}, 5},
        // The wheat above it sells for one coin from the panel under the board.
        {"a sale", "Coins", 6, 1, nullptr,
         {{{"cmd", "tapCell"}, {"x", 6}, {"y", 1}}, {{"cmd", "tap"}, {"node", "UI/Board Page/Selection Panel/Action Button"}}},
         1},
        {"5 energy collected", "Energy", 5, 0, "energy",
         {{{"cmd", "tapCell"}, {"x", 5}, {"y", 0}}, {{"cmd", "tapCell"}, {"x", 5}, {"y", 0}}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::ScratchDir dir;
        if (c.put) {
            auto first = e2e::RunGame({dir.path}, {wait, {{"cmd", "quit"}}});
            ASSERT_EQ(first.exitCode, 0) << first.stderrText;
            PutOnSavedBoard(dir.path, c.x, c.y, c.put);
        }
        // The welcome greets this run: a new player's, or the one the quick first run left owed.
        std::vector<json> play = {wait};
        e2e::Append(play, e2e::CloseWelcome());
        const size_t beforeAt = play.size() - 1;
        e2e::Append(play, c.use);
        play.push_back({{"cmd", "wait"}, {"seconds", 0.1}});
        play.push_back({{"cmd", "state"}});
        play.push_back({{"cmd", "quit"}});
        auto run = e2e::RunGame({dir.path}, play);
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        ASSERT_EQ(run.replies.size(), play.size()) << run.stderrText;
        for (const auto& reply : run.replies) ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
        ASSERT_TRUE(e2e::ClosedWelcome(run.replies, 1));
        const json& before = run.replies[beforeAt];
        ASSERT_NE(e2e::Cell(before, c.x, c.y), nullptr);
        ASSERT_FALSE((*e2e::Cell(before, c.x, c.y))["typeId"].is_null()) << "the item is there to use";
        const json& flying = e2e::LastState(run);
        ASSERT_FALSE(flying["flyClouds"]["active"].empty()) << "the game ends while the icons fly";
        EXPECT_EQ(Balance(flying, c.balance), Balance(before, c.balance) + c.gain);

        auto again = e2e::RunGame({dir.path}, {wait, {{"cmd", "state"}}, {{"cmd", "quit"}}});
        ASSERT_EQ(again.exitCode, 0) << again.stderrText;
        const json restarted = e2e::LastState(again);
        EXPECT_EQ(Balance(restarted, c.balance), Balance(before, c.balance) + c.gain) << "the credit was saved";
        ASSERT_NE(e2e::Cell(restarted, c.x, c.y), nullptr);
        EXPECT_TRUE((*e2e::Cell(restarted, c.x, c.y))["typeId"].is_null()) << "and the item is gone for good";
    }
}
