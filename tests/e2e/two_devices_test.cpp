// One account on two devices (two data folders) that share a standalone backend: what one device
// played, bought and redeemed is on the other through the cloud copy, each way; then the first
// device signs out, another player starts fresh there, and when the account signs in again its
// progress is back with nothing paid twice.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/account_play.h"
#include "e2e/standalone_server.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> With(std::vector<std::string> flags, std::initializer_list<std::string> more) {
    flags.insert(flags.end(), more);
    return flags;
}

// The user id of the backend's only account.
std::string OnlyUser(const e2e::StandaloneServer& server) {
    std::stringstream listing(server.Admin("accounts list"));
    std::string line, user;
    int accounts = 0;
    while (std::getline(listing, line)) {
        const json account = json::parse(line, nullptr, false);
        if (!account.is_object() || !account.contains("userId")) continue;
        user = account["userId"].get<std::string>();
        ++accounts;
    }
    return accounts == 1 ? user : "";
}

json ReadJson(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str(), nullptr, false);
}

int Ledger(const json& state) { return state["purchases"].is_object() ? state["purchases"].value("ledger", -1) : -1; }

class TwoDevices : public ::testing::Test {
protected:
    // A command written to a game that has just ended must fail, not end the test process.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(TwoDevices, OneAccountPlaysOnBothThenSignsOutForAnotherPlayerAndComesBackWithNothingPaidTwice) {
    e2e::ScratchDir serverDir, deviceA, deviceB;
    e2e::StandaloneServer server(serverDir.path);
    ASSERT_GT(server.port, 0) << "the standalone backend did not start";
    const std::vector<std::string> backend = With(server.GameFlags(), {"--seed", "7"});
    const std::vector<std::string> first = With(backend, {"--player", "first"});

    // Device A: a merge, a gem pack and a gift code, all in the cloud copy before it quits.
    json played;
    int gems = -1;
    {
        auto game = e2e::StartGame(deviceA.path, first);
        e2e::WaitReady(*game);
        const int start = e2e::Gems(e2e::SettleAfterStart(*game));
        ASSERT_TRUE(e2e::Merge(*game, {1, 0}, {2, 0}));
        e2e::BuyFirstPack(*game);
        e2e::RedeemOnSettingsPage(*game, "OK50", "Redeemed successfully");
        e2e::WaitForCloudCopy(*game);
        const json state = game->Ask({{"cmd", "state"}});
        played = e2e::Items(state);
        gems = e2e::Gems(state);
        EXPECT_EQ(gems, start + 150);
        EXPECT_EQ(Ledger(state), 2);
        EXPECT_EQ(e2e::Quit(*game), 0);
    }
    const std::string firstAccount = e2e::AccountOf(deviceA.path, "first");
    ASSERT_FALSE(firstAccount.empty());

    // Device B links to the account: A's board and gems, no welcome for a returning player.
    const std::string user = OnlyUser(server);
    ASSERT_FALSE(user.empty());
    const json link = json::parse(server.Admin("accounts link-code --user " + user), nullptr, false);
    ASSERT_TRUE(link.is_object() && link.contains("linkCode")) << link.dump();
    json playedOnB;
    {
        auto game = e2e::StartGame(deviceB.path, With(backend, {"--player", ""}));
        e2e::WaitFor(*game, [](const json& s) { return s["host"]["desktop"].value("prompt", "") == "Terms"; });
        ASSERT_TRUE(e2e::Ok(game->Ask({{"cmd", "host"}, {"op", "acceptTerms"}})));
        ASSERT_TRUE(e2e::Ok(
            game->Ask({{"cmd", "host"}, {"op", "login"}, {"user", user}, {"linkCode", link["linkCode"]}})));
        e2e::WaitReady(*game);
        const json state = e2e::SettleAfterStart(*game);
        EXPECT_FALSE(state["dialog"].value("shown", true));
        EXPECT_EQ(e2e::Items(state), played);
        EXPECT_EQ(e2e::Gems(state), gems);
        EXPECT_EQ(Ledger(state), 2);
        ASSERT_TRUE(e2e::Merge(*game, {2, 0}, {3, 0}));
        e2e::WaitForCloudCopy(*game);
        playedOnB = e2e::Items(game->Ask({{"cmd", "state"}}));
        EXPECT_EQ(e2e::Quit(*game), 0);
    }
    ASSERT_NE(playedOnB, played);

    // A again: B's newer progress replaces its own; then the sign-out sets the account's save aside.
    {
        auto game = e2e::StartGame(deviceA.path, first);
        e2e::WaitReady(*game);
        const json state = e2e::SettleAfterStart(*game);
        EXPECT_EQ(e2e::Items(state), playedOnB);
        EXPECT_EQ(e2e::Gems(state), gems);
        EXPECT_EQ(e2e::SignOut(*game), 75);
    }
    const fs::path folder(deviceA.path);
    EXPECT_FALSE(fs::exists(folder / "save.save"));
    EXPECT_TRUE(fs::exists(folder / "account_quarantine" / firstAccount / "save.save"));
    const json pending = ReadJson(folder / "sdk_pending" / (firstAccount + ".json"));
    ASSERT_TRUE(pending.is_object()) << "no carry-over file for the account";
    EXPECT_EQ(pending.value("accountId", ""), firstAccount);
    EXPECT_EQ(pending["ledger"].size(), 2u) << pending.dump();

    // Another player on A starts fresh: none of the first account's progress or records.
    {
        auto game = e2e::StartGame(deviceA.path, With(backend, {"--player", "other"}));
        const json ready = e2e::WaitReady(*game);
        EXPECT_NE(ready["host"].value("user", ""), firstAccount.substr(0, 8));
        const json state = e2e::SettleAfterStart(*game);
        EXPECT_NE(e2e::Items(state), played);
        EXPECT_NE(e2e::Items(state), playedOnB);
        EXPECT_LT(e2e::Gems(state), gems);
        EXPECT_EQ(Ledger(state), 0);
        EXPECT_EQ(state["redeem"].value("receipts", -1), 0);
        EXPECT_EQ(e2e::SignOut(*game), 75);
    }
    EXPECT_TRUE(fs::exists(folder / "account_quarantine" / e2e::AccountOf(deviceA.path, "other") / "save.save"));

    // The first account again: B's board, the gems it had, the records back in the save; the
    // gift code the backend sends again at every sign-in pays nothing.
    {
        auto game = e2e::StartGame(deviceA.path, first);
        e2e::WaitReady(*game);
        json state = e2e::SettleAfterStart(*game);
        EXPECT_EQ(e2e::Items(state), playedOnB);
        EXPECT_EQ(e2e::Gems(state), gems);
        EXPECT_EQ(Ledger(state), 2);
        EXPECT_FALSE(fs::exists(folder / "sdk_pending" / (firstAccount + ".json")));
        game->Ask({{"cmd", "wait"}, {"seconds", 2}});
        EXPECT_EQ(e2e::Gems(game->Ask({{"cmd", "state"}})), gems);
        EXPECT_EQ(e2e::Quit(*game), 0);
    }
    EXPECT_TRUE(fs::exists(folder / "account_quarantine" / firstAccount / "save.save"));
}

}  // namespace
