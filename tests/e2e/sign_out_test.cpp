// Signing out on one device through the real game and its embedded backend: the same player
// finds the same board after signing in again; a purchase waiting on the payment sheet keeps the
// player in; and a game killed after any step of a sign-out, or half-way through setting the save
// aside, loses nothing of the account, pays nothing twice, and shows nothing of it to another
// player who signs in on the device meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/account_play.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFirst = {"--player", "first", "--seed", "7"};
const std::vector<std::string> kOther = {"--player", "other", "--seed", "7"};
const char* kSignOutFailed = "Sign out failed. Please retry.";

int Ledger(const json& state) { return state["purchases"].is_object() ? state["purchases"].value("ledger", -1) : -1; }
int Receipts(const json& state) { return state["redeem"].is_object() ? state["redeem"].value("receipts", -1) : -1; }

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SignOut : public ::testing::Test {
protected:
    // A command written to a game that has just ended must fail, not end the test process.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(SignOut, RefusedWhileThePaymentSheetWaitsThenTheSamePlayerSignsBackInToTheSameBoard) {
    e2e::ScratchDir dir;
    json played;
    int gems = -1;
    {
        auto game = e2e::StartGame(dir.path, kFirst);
        e2e::WaitReady(*game);
        e2e::SettleAfterStart(*game);
        ASSERT_TRUE(e2e::Merge(*game, {1, 0}, {2, 0}));

        ASSERT_TRUE(e2e::Ok(game->Ask({{"cmd", "tap"}, {"node", "UI/Header/Safe Area/Bar/Gems/Store Button"}})));
        e2e::WaitFor(*game,
                     [](const json& s) { return s["store"].value("open", false) && !s["store"]["offers"].empty(); });
        game->Ask({{"cmd", "wait"}, {"seconds", 1}});  // the rows pop in
        ASSERT_TRUE(e2e::Ok(game->Ask(
            {{"cmd", "tap"},
             {"node", "UI/Store Page/Panel/Scroll/Viewport/Content/Gem Items Holder/Store IAP Item 1/Buy Button"}})));
        e2e::WaitFor(*game, [](const json& s) { return s["host"]["desktop"].value("screen", "") == "Payment"; });

        // The payment would land in a save that is about to leave: the player stays in.
        const json refused = game->Ask({{"cmd", "signOut"}});
        EXPECT_TRUE(e2e::Ok(refused));
        EXPECT_FALSE(refused.value("running", true));
        json state = e2e::WaitFor(*game, [](const json& s) { return e2e::Toasted(s, kSignOutFailed); });
        EXPECT_EQ(state["host"].value("state", ""), "Ready");
        EXPECT_TRUE(state["host"]["desktop"]["session"].value("signedIn", false));

        ASSERT_TRUE(e2e::Ok(game->Ask({{"cmd", "tap"}, {"node", "Host Screens/Shade/Payment/Cancel Button"}})));
        state = e2e::WaitFor(*game, [](const json& s) {
            return e2e::Toasted(s, "Payment canceled") && !s["purchases"].value("busy", true);
        });
        played = e2e::Items(state);
        gems = e2e::Gems(state);
        // Once nothing is in flight, the same button signs out.
        EXPECT_EQ(e2e::SignOut(*game), 75);
    }
    EXPECT_FALSE(fs::exists(fs::path(dir.path) / "save.save"));

    auto game = e2e::StartGame(dir.path, kFirst);
    const json ready = e2e::WaitReady(*game);
    EXPECT_EQ(ready["host"].value("user", ""), e2e::AccountOf(dir.path, "first").substr(0, 8));
    const json state = e2e::SettleAfterStart(*game);
    EXPECT_EQ(e2e::Items(state), played);
    EXPECT_EQ(e2e::Gems(state), gems);
    EXPECT_EQ(e2e::Quit(*game), 0);
}

// The first player's device as every crash run starts from it: a merge and a gift code, saved
// more than once (so the save has a backup for the quarantine to move first), all in the cloud
// copy, and the game quit.
struct PlayedDevice {
    e2e::ScratchDir dir;
    json played;
    int gems = -1;
    int freshGems = -1;
};

void PlayFirst(PlayedDevice& device) {
    auto game = e2e::StartGame(device.dir.path, kFirst);
    e2e::WaitReady(*game);
    device.freshGems = e2e::Gems(e2e::SettleAfterStart(*game));
    ASSERT_TRUE(e2e::Merge(*game, {1, 0}, {2, 0}));
    game->Ask({{"cmd", "save"}, {"force", true}, {"background", false}});
    e2e::RedeemOnSettingsPage(*game, "OK50", "Redeemed successfully");
    e2e::WaitForCloudCopy(*game);
    const json state = game->Ask({{"cmd", "state"}});
    device.played = e2e::Items(state);
    device.gems = e2e::Gems(state);
    ASSERT_EQ(device.gems, device.freshGems + 50);
    ASSERT_EQ(e2e::Quit(*game), 0);
    ASSERT_TRUE(fs::exists(fs::path(device.dir.path) / "save.save.bak"));
}

// A start as the first player: its board, its gems and its gift code's ledger key, however often
// the sign-in sent the code's success again.
void ExpectFirstPlayersProgress(e2e::LiveGame& game, const PlayedDevice& device) {
    const json state = e2e::SettleAfterStart(game);
    EXPECT_EQ(e2e::Items(state), device.played);
    EXPECT_EQ(e2e::Gems(state), device.gems);
    EXPECT_EQ(Ledger(state), 1);
}

// A start as the other player: a fresh game, nothing of the first account in the live save, and
// the first account's save on disk in its quarantine.
void ExpectFreshOtherPlayer(e2e::LiveGame& game, const PlayedDevice& device, const std::string& dataDir) {
    const json state = e2e::SettleAfterStart(game);
    EXPECT_NE(e2e::Items(state), device.played);
    EXPECT_EQ(e2e::Gems(state), device.freshGems);
    EXPECT_EQ(Ledger(state), 0);
    EXPECT_EQ(Receipts(state), 0);
    const fs::path folder(dataDir);
    EXPECT_EQ(ReadText(folder / "player_owner.json"), e2e::AccountOf(dataDir, "other"));
    const std::string first = e2e::AccountOf(dataDir, "first");
    // The first account's records carry its id: none may be in a file the other player loads.
    for (const char* file : {"save.save", "save.save.bak", "save.json"})
        EXPECT_EQ(ReadText(folder / file).find(first), std::string::npos) << file;
    EXPECT_TRUE(fs::exists(folder / "account_quarantine" / first / "save.save"));
}

// Killed by `point` while signing out, then started again straight away as the first player, or
// first as another player (who finds the first still signed in where the kill came before the
// host's sign-out, and then signs them out as a player would). Either way the first player comes
// back last.
void KilledWhileSigningOut(const PlayedDevice& device, const std::string& point, bool otherFirst) {
    SCOPED_TRACE("crash point " + point + (otherFirst ? ", then another player" : ", then the same player"));
    e2e::ScratchDir dir;
    fs::copy(device.dir.path, dir.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string firstUser = e2e::AccountOf(dir.path, "first").substr(0, 8);
    {
        auto game = e2e::StartGame(dir.path, kFirst, point);
        e2e::WaitReady(*game);
        const int status = e2e::SignOut(*game);
        ASSERT_EQ(status, -1) << "the crash point was not reached (exit status " << status << ")";
    }
    bool firstSignedOut = false;
    if (!otherFirst) {
        auto game = e2e::StartGame(dir.path, kFirst);
        EXPECT_EQ(e2e::WaitReady(*game)["host"].value("user", ""), firstUser);
        ExpectFirstPlayersProgress(*game, device);
        ASSERT_EQ(e2e::SignOut(*game), 75);
        firstSignedOut = true;
    }
    {
        auto game = e2e::StartGame(dir.path, kOther);
        if (e2e::WaitReady(*game)["host"].value("user", "") == firstUser) {
            ASSERT_FALSE(firstSignedOut) << "the sign-out before did not hold";
            ExpectFirstPlayersProgress(*game, device);
            ASSERT_EQ(e2e::SignOut(*game), 75);
            game = e2e::StartGame(dir.path, kOther);
            e2e::WaitReady(*game);
        }
        ExpectFreshOtherPlayer(*game, device, dir.path);
        ASSERT_EQ(e2e::SignOut(*game), 75);
    }
    auto game = e2e::StartGame(dir.path, kFirst);
    EXPECT_EQ(e2e::WaitReady(*game)["host"].value("user", ""), firstUser);
    ExpectFirstPlayersProgress(*game, device);
    EXPECT_FALSE(fs::exists(fs::path(dir.path) / "sdk_pending" / (e2e::AccountOf(dir.path, "first") + ".json")));
    EXPECT_EQ(e2e::Quit(*game), 0);
}

TEST_F(SignOut, KilledAtAnyStepTheAccountLosesNothingIsPaidOnceAndStaysApartFromTheNextPlayer) {
    PlayedDevice device;
    ASSERT_NO_FATAL_FAILURE(PlayFirst(device));
    const std::vector<std::string> points = {
        "sign_out.cloud_saved",   "sign_out.archived",    "sign_out.host_signed_out", "sign_out.files_moved",
        "sign_out.owner_cleared", "quarantine.moved@1", "quarantine.moved@2",
    };
    struct Run {
        std::string point;
        bool otherFirst;
    };
    std::vector<Run> runs;
    for (const auto& point : points)
        for (const bool otherFirst : {false, true}) runs.push_back({point, otherFirst});
    // Each run has its own copy of the device; they run side by side, a few at a time.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 7; ++i) {
        workers.emplace_back([&] {
            for (size_t at = next++; at < runs.size(); at = next++)
                KilledWhileSigningOut(device, runs[at].point, runs[at].otherFirst);
        });
    }
    for (auto& worker : workers) worker.join();
}

}  // namespace
