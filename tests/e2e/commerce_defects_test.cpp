// Broken host answers through the real game and the desktop host: a purchase result with one
// defect never pays, tells the player what the game promises, and leaves the backend transaction
// refused or open for a later, correct re-delivery; another account's open purchase sent at
// recovery is left for its own player; a gift code the backend used while its answer was lost
// pays at the next start, once, and its answer sent again later pays nothing and says nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

const char* kStoreButton = "UI/Header/Safe Area/Bar/Gems/Store Button";
const char* kFirstPack = "UI/Store Page/Panel/Scroll/Viewport/Content/Gem Items Holder/Store IAP Item 1/Buy Button";
const char* kCodeInput = "UI/Gift Code/Panel/Code Input";
const char* kClaim = "UI/Gift Code/Panel/Claim Button";
const char* kDeliveryFailed = "Payment failed. Please contact Customer Support";

// Every text the game tells a player about a payment or a gift code.
const std::set<std::string> kCommerceTips = {"Payment successful",
                                             "Payment canceled",
                                             "Payment Error",
                                             "Unable to start payment",
                                             kDeliveryFailed,
                                             "Redeemed successfully",
                                             "You have already used this gift code",
                                             "Redeem failed. Please try again later",
                                             "Redeem failed. Reward is invalid"};

bool Ok(const json& reply) { return reply.is_object() && reply.value("ok", false); }
// A section of a state answer, or an empty one while the game has not made it yet.
json Section(const json& state, const char* name) {
    if (!state.is_object()) return json::object();
    const auto it = state.find(name);
    return it != state.end() && it->is_object() ? *it : json::object();
}
int Gems(const json& state) { return Section(state, "currencies").value("Gems", -1); }

// The game runs in real time beside the host: polled with a few frames at a time, every tip of
// the commerce texts seen on the way is kept.
struct Watch {
    e2e::LiveGame& game;
    std::set<std::string> tips;

    json Poll() {
        const json state = game.Ask({{"cmd", "state"}});
        if (state.is_object() && state["toasts"].is_array())
            for (const auto& t : state["toasts"])
                if (t.is_string() && kCommerceTips.count(t.get<std::string>())) tips.insert(t.get<std::string>());
        return state;
    }
    // Until `done` holds or 30 s pass.
    json Until(const std::function<bool(const json&)>& done) {
        json state;
        for (int i = 0; i < 300; ++i) {
            state = Poll();
            if (state.is_object() && done(state)) return state;
            game.Ask({{"cmd", "frames"}, {"n", 2}});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "never got there; last host state: " << state["host"].dump()
                      << " purchases: " << state["purchases"].dump();
        return state;
    }
    // A second of real time, for what must not happen.
    json Settle() {
        for (int i = 0; i < 10; ++i) {
            Poll();
            game.Ask({{"cmd", "frames"}, {"n", 2}});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return Poll();
    }
};

// One JSON object per line of a mergeshire-server listing over the game's embedded backend.
std::vector<json> ServerList(const std::string& dataDir, const std::string& what) {
    const std::string command = "timeout 30 " + std::string(MERGESHIRE_SERVER_BINARY) + " " + what + " --data '" +
                                dataDir + "/backend' 2>/dev/null";
    std::vector<json> rows;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return rows;
    char line[8192];
    while (std::fgets(line, sizeof line, out)) {
        json row = json::parse(line, nullptr, false);
        if (row.is_object()) rows.push_back(std::move(row));
    }
    pclose(out);
    return rows;
}

std::vector<std::string> States(const std::string& dataDir) {
    std::vector<std::string> states;
    for (const auto& t : ServerList(dataDir, "transactions list")) states.push_back(t.value("state", ""));
    return states;
}

void StartHost(e2e::LiveGame& game) {
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "start"}})));
}

// Past the welcome dialog, which covers the header for a new player.
void PassWelcome(e2e::LiveGame& game) {
    game.Ask({{"cmd", "wait"}, {"seconds", 3}});
    std::vector<json> replies;
    for (const auto& command : e2e::CloseWelcome()) replies.push_back(game.Ask(command));
    ASSERT_TRUE(e2e::ClosedWelcome(replies, 0));
    game.Ask({{"cmd", "wait"}, {"seconds", 2}});
}

void NewPlayer(e2e::LiveGame& game, Watch& watch) {
    StartHost(game);
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "acceptTerms"}})));
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "login"}, {"user", "new"}})));
    watch.Until([](const json& s) { return Section(s, "host").value("state", "") == "Ready"; });
    PassWelcome(game);
}

bool Ready(const json& s) { return Section(s, "host").value("state", "") == "Ready"; }
bool AtSignIn(const json& s) { return Section(Section(s, "host"), "desktop").value("prompt", "") == "SignIn"; }

// Buys the first pack of the open store under `scenario`.
void Buy(e2e::LiveGame& game, Watch& watch, const std::string& scenario) {
    const json state = watch.Until([](const json& s) {
        const json store = Section(s, "store");
        return store.value("open", false) && store.contains("offers") && store["offers"].is_array() &&
               !store["offers"].empty() && store["offers"][0].value("interactable", false);
    });
    const std::string product = state["store"]["offers"][0].value("productId", "");
    const json set =
        game.Ask({{"cmd", "host"}, {"op", "setPurchaseScenario"}, {"product", product}, {"scenario", scenario}});
    ASSERT_TRUE(Ok(set)) << set.dump();
    const json tapped = game.Ask({{"cmd", "tap"}, {"node", kFirstPack}});
    ASSERT_TRUE(Ok(tapped)) << tapped.dump();
}

void OpenStore(e2e::LiveGame& game, Watch& watch) {
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kStoreButton}})));
    watch.Until([](const json& s) {
        const json store = Section(s, "store");
        return store.value("open", false) && store.contains("offers") && !store["offers"].empty();
    });
    game.Ask({{"cmd", "wait"}, {"seconds", 1}});  // the rows pop in
}

TEST(CommerceDefects, ADefectiveResultPaysNothingAndAKeptTransactionPaysOnceAtTheNextStart) {
    struct Case {
        const char* scenario;
        const char* tip;    // nullptr: the player is told nothing
        const char* state;  // the backend transaction once the game has answered
    };
    // The one without a tip last: the game keeps its purchase going (the store stays locked)
    // until the next start, so nothing can be bought after it.
    const std::vector<Case> cases = {
        {"wrong_product", kDeliveryFailed, "REFUSED"},
        {"authority_server", kDeliveryFailed, "REFUSED"},
        {"server_grant", kDeliveryFailed, "REFUSED"},
        {"empty_key", kDeliveryFailed, "VERIFIED"},
        {"unknown_client_id", nullptr, "VERIFIED"},
    };
    e2e::ScratchDir dir;
    int before = 0, pack = 0, stillOpen = 0;
    {
        e2e::LiveGame game(dir.path);
        Watch watch{game};
        NewPlayer(game, watch);
        before = Gems(game.Ask({{"cmd", "state"}}));
        ASSERT_GE(before, 0);
        OpenStore(game, watch);
        pack = watch.Poll()["store"]["offers"][0].value("amount", 0);
        ASSERT_GT(pack, 0);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.scenario);
            watch.tips.clear();
            Buy(game, watch, c.scenario);
            if (c.tip) {
                watch.Until([&](const json&) { return watch.tips.count(c.tip) > 0; });
            }
            watch.Until([&](const json&) {
                const auto states = States(dir.path);
                return states.size() == i + 1 && states[i] == c.state;
            });
            const json state = watch.Settle();
            EXPECT_EQ(Gems(state), before);
            EXPECT_EQ(States(dir.path)[i], c.state);
            const std::set<std::string> expected = c.tip ? std::set<std::string>{c.tip} : std::set<std::string>{};
            EXPECT_EQ(watch.tips, expected);
            if (std::string(c.state) == "VERIFIED") ++stillOpen;
            game.Ask({{"cmd", "wait"}, {"seconds", 3}});  // the toast goes (game time)
        }
        const json dump = game.Ask({{"cmd", "host"}, {"op", "dumpState"}});
        EXPECT_EQ(dump.value("foreignFinishes", -1), 0);
        EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }
    // The next start sends the kept transactions as they are stored: each pays once, silently,
    // and the refused ones stay refused.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first restart" : "second restart");
        e2e::LiveGame game(dir.path);
        Watch watch{game};
        StartHost(game);
        watch.Until(Ready);
        const json state = watch.Until([&](const json& s) { return Gems(s) == before + stillOpen * pack; });
        watch.Settle();
        EXPECT_EQ(Gems(watch.Poll()), before + stillOpen * pack);
        EXPECT_TRUE(watch.tips.empty()) << json(watch.tips).dump();
        watch.Until([&](const json&) {
            const auto states = States(dir.path);
            return std::count(states.begin(), states.end(), "FINISHED") == stillOpen;
        });
        std::vector<std::string> expected;
        for (const auto& c : cases) expected.push_back(std::string(c.state) == "VERIFIED" ? "FINISHED" : c.state);
        EXPECT_EQ(States(dir.path), expected);
        EXPECT_FALSE(Section(state, "purchases").value("busy", true));
        EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }
}

// Recovery for every user of the device: the first player's open purchase is sent while a second
// player is signed in. The game must leave it open for its owner (no gems, no finish of any kind),
// who is paid for it once when back.
TEST(CommerceDefects, AnotherAccountsOpenPurchaseIsLeftForItsOwnPlayer) {
    e2e::ScratchDir dir;
    {
        e2e::LiveGame game(dir.path);
        Watch watch{game};
        NewPlayer(game, watch);
        OpenStore(game, watch);
        Buy(game, watch, "empty_key");  // paid, and left open on the backend
        watch.Until([&](const json&) { return watch.tips.count(kDeliveryFailed) > 0; });
        ASSERT_EQ(States(dir.path), std::vector<std::string>{"VERIFIED"});
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "logout"}})));
        watch.Settle();
        EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }
    {
        // No script player: nobody is signed in, and the host waits at its sign-in screen, where
        // the knob is set in time for the recovery.
        e2e::LiveGame game(dir.path, {"--player", ""});
        Watch watch{game};
        StartHost(game);
        watch.Until(AtSignIn);
        const json set = game.Ask({{"cmd", "host"}, {"op", "setScenario"}, {"recoverAllUsers", true}});
        ASSERT_TRUE(Ok(set)) << set.dump();
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "login"}, {"user", "new"}})));
        watch.Until(Ready);
        ASSERT_EQ(ServerList(dir.path, "accounts list").size(), 2u);
        watch.Until([&](const json&) {
            const json dump = game.Ask({{"cmd", "host"}, {"op", "dumpState"}});
            return dump.value("events", json::object()).value("PurchaseVerified", 0) >= 1;
        });
        const json state = watch.Settle();
        const json dump = game.Ask({{"cmd", "host"}, {"op", "dumpState"}});
        EXPECT_EQ(dump.value("foreignFinishes", -1), 0) << "the game asked to finish another player's purchase";
        EXPECT_EQ(Section(dump, "events").value("PurchaseFinished", 0), 0);
        EXPECT_EQ(States(dir.path), std::vector<std::string>{"VERIFIED"});
        EXPECT_EQ(Section(state, "purchases").value("ledger", -1), 0);
        EXPECT_TRUE(watch.tips.empty()) << json(watch.tips).dump();
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "logout"}})));
        watch.Settle();
        EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }
    // Its own player back on the device: paid once, silently.
    e2e::LiveGame game(dir.path, {"--player", ""});
    Watch watch{game};
    StartHost(game);
    watch.Until(AtSignIn);
    const json login = game.Ask({{"cmd", "host"}, {"op", "login"}, {"user", "u-0001"}});
    ASSERT_TRUE(Ok(login)) << login.dump();
    watch.Until(Ready);
    watch.Until([&](const json& s) { return Section(s, "purchases").value("ledger", 0) == 1; });
    watch.Until([&](const json&) { return States(dir.path) == std::vector<std::string>{"FINISHED"}; });
    watch.Settle();
    EXPECT_TRUE(watch.tips.empty()) << json(watch.tips).dump();
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
    EXPECT_EQ(game.Wait(), 0);
}

TEST(CommerceDefects, AGiftCodeWhoseAnswerWasLostPaysOnceAtTheNextStartAndItsRepeatSaysNothing) {
    e2e::ScratchDir dir;
    int before = 0;
    {
        e2e::LiveGame game(dir.path);
        Watch watch{game};
        NewPlayer(game, watch);
        before = Gems(game.Ask({{"cmd", "state"}}));
        // The backend uses the code; the game never hears of it, as if it had been ended between.
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "setScenario"}, {"loseRedeemResults", 1}})));
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Header/Safe Area/Bar/Settings Button"}})));
        game.Ask({{"cmd", "wait"}, {"seconds", 1}});
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Settings/Panel/Content/Gift Code Button"}})));
        game.Ask({{"cmd", "wait"}, {"seconds", 1}});
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kCodeInput}})));
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "type"}, {"text", "OK50"}})));
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kClaim}})));
        watch.Until([&](const json&) {
            for (const auto& c : ServerList(dir.path, "codes list"))
                if (c.value("code", "") == "OK50") return c.value("uses", 0) == 1;
            return false;
        });
        const json state = watch.Settle();
        EXPECT_EQ(Gems(state), before);
        EXPECT_EQ(Section(state, "redeem").value("receipts", -1), 0);
        EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "paid at the next start" : "sent again once paid");
        e2e::LiveGame game(dir.path);
        Watch watch{game};
        StartHost(game);
        watch.Until(Ready);
        watch.Until([&](const json& s) { return Gems(s) == before + 50; });
        const json state = watch.Settle();
        EXPECT_EQ(Gems(state), before + 50);
        EXPECT_EQ(Section(state, "redeem").value("receipts", -1), 1);
        EXPECT_TRUE(watch.tips.empty()) << json(watch.tips).dump();
        const json dump = game.Ask({{"cmd", "host"}, {"op", "dumpState"}});
        EXPECT_EQ(Section(dump, "events").value("RedeemResult", 0), 1);
        EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }
}

}  // namespace
