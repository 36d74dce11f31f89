// Buying and redeeming through the real game and the desktop host: the store opens from the
// gems counter, a gem pack paid on the host's payment sheet pays once with "Payment successful"; a gift code from the settings
// page pays once, a second use is refused; both survive a restart with nothing paid twice.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

const char* kStoreButton = "UI/Header/Safe Area/Bar/Gems/Store Button";
const char* kFirstPack = "UI/Store Page/Panel/Scroll/Viewport/Content/Gem Items Holder/Store IAP Item 1/Buy Button";
const char* kCodeInput = "UI/Gift Code/Panel/Code Input";
const char* kClaim = "UI/Gift Code/Panel/Claim Button";

bool Ok(const json& reply) { return reply.is_object() && reply.value("ok", false); }

// The host and its backend run in real time: ask again until `done` holds or 30 s pass.
json WaitFor(e2e::LiveGame& game, const std::function<bool(const json&)>& done) {
    json state;
    for (int i = 0; i < 300; ++i) {
        state = game.Ask({{"cmd", "state"}});
        if (state.is_object() && done(state)) return state;
        game.Ask({{"cmd", "frames"}, {"n", 2}});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "never got there";
    return state;
}

bool Shown(const json& state, const std::string& path) {
    for (const auto& n : state["nodes"])
        if (n.value("path", "") == path) return true;
    return false;
}

int Gems(const json& state) { return state["currencies"].value("Gems", -1); }

bool Toasted(const json& state, const std::string& text) {
    for (const auto& t : state["toasts"])
        if (t == text) return true;
    return false;
}

// A new player through the host's screens, the welcome dialog closed.
void StartSignedIn(e2e::LiveGame& game) {
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "start"}})));
    // Answers given before the host asks are kept for its prompts.
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "acceptTerms"}})));
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "login"}, {"user", "new"}})));
    WaitFor(game, [](const json& s) { return s["host"].value("state", "") == "Ready"; });
    // The welcome comes about 2 s after launch and covers the header until it is closed.
    game.Ask({{"cmd", "wait"}, {"seconds", 3}});
    std::vector<json> replies;
    for (const auto& command : e2e::CloseWelcome()) replies.push_back(game.Ask(command));
    ASSERT_TRUE(e2e::ClosedWelcome(replies, 0));
    game.Ask({{"cmd", "wait"}, {"seconds", 2}});
}

TEST(Commerce, AGemPackAndAGiftCodePayOnceAndStayPaidAfterARestart) {
    e2e::ScratchDir dir;
    int gems = 0;
    {
        e2e::LiveGame game(dir.path);
        StartSignedIn(game);
        const int before = Gems(game.Ask({{"cmd", "state"}}));
        ASSERT_GE(before, 0);

        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kStoreButton}})));
        WaitFor(game, [](const json& s) { return s["store"].value("open", false) && !s["store"]["offers"].empty(); });
        game.Ask({{"cmd", "wait"}, {"seconds", 1}});  // the rows pop in
        const json bought = game.Ask({{"cmd", "tap"}, {"node", kFirstPack}});
        ASSERT_TRUE(Ok(bought)) << bought.dump();
        // The host's payment sheet asks; the player pays.
        WaitFor(game, [](const json& s) { return s["host"]["desktop"].value("screen", "") == "Payment"; });
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "Host Screens/Shade/Payment/Pay Button"}})));
        json state = WaitFor(game, [&](const json& s) { return Gems(s) == before + 100; });
        EXPECT_TRUE(Toasted(state, "Payment successful")) << state["toasts"].dump();

        // The toast sits over the close button (a tap on it dismisses it): let it go first.
        game.Ask({{"cmd", "wait"}, {"seconds", 3}});
        const json closed = game.Ask({{"cmd", "tap"}, {"node", "UI/Store Page/Panel/Close Button"}});
        ASSERT_TRUE(Ok(closed)) << closed.dump();
        WaitFor(game, [](const json& s) { return !Shown(s, "UI/Store Page/Background"); });  // it fades out
        const json gear = game.Ask({{"cmd", "tap"}, {"node", "UI/Header/Safe Area/Bar/Settings Button"}});
        ASSERT_TRUE(Ok(gear)) << gear.dump();
        game.Ask({{"cmd", "wait"}, {"seconds", 1}});
        const json row = game.Ask({{"cmd", "tap"}, {"node", "UI/Settings/Panel/Content/Gift Code Button"}});
        ASSERT_TRUE(Ok(row)) << row.dump();
        game.Ask({{"cmd", "wait"}, {"seconds", 1}});
        for (int use = 0; use < 2; ++use) {
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kCodeInput}})));
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "type"}, {"text", "OK50"}})));
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kClaim}})));
            const char* tip = use == 0 ? "Redeemed successfully" : "You have already used this gift code";
            state = WaitFor(game, [&](const json& s) { return Toasted(s, tip); });
            game.Ask({{"cmd", "wait"}, {"seconds", 3}});  // the toast goes
        }
        gems = Gems(game.Ask({{"cmd", "state"}}));
        EXPECT_EQ(gems, before + 150);
        EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
        EXPECT_EQ(game.Wait(), 0);
    }
    // A restart signs in silently; nothing is paid again.
    e2e::LiveGame game(dir.path);
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "start"}})));
    WaitFor(game, [](const json& s) { return s["host"].value("state", "") == "Ready"; });
    game.Ask({{"cmd", "wait"}, {"seconds", 2}});
    EXPECT_EQ(Gems(game.Ask({{"cmd", "state"}})), gems);
}

// What the player sees for each other answer on the payment sheet; no gem changes hands.
TEST(Commerce, TheSheetsOtherAnswersTellThePlayerAndPayNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Cancel Button", "Payment canceled"},
        {"Pay Later Button", "Payment Error"},
        {"Decline Button", "Unable to start payment"},
    };
    e2e::ScratchDir dir;
    e2e::LiveGame game(dir.path);
    StartSignedIn(game);
    const int before = Gems(game.Ask({{"cmd", "state"}}));
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kStoreButton}})));
    WaitFor(game, [](const json& s) { return s["store"].value("open", false) && !s["store"]["offers"].empty(); });
    game.Ask({{"cmd", "wait"}, {"seconds", 1}});  // the rows pop in
    for (const auto& [button, tip] : cases) {
        SCOPED_TRACE(button);
        // The buy buttons come back once the last purchase has ended.
        WaitFor(game, [](const json& s) { return s["store"]["offers"][0].value("interactable", false); });
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kFirstPack}})));
        WaitFor(game, [](const json& s) { return s["host"]["desktop"].value("screen", "") == "Payment"; });
        ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "Host Screens/Shade/Payment/" + button}})));
        const json state = WaitFor(game, [&](const json& s) { return Toasted(s, tip); });
        EXPECT_EQ(Gems(state), before);
        game.Ask({{"cmd", "wait"}, {"seconds", 3}});  // the toast goes (game time)
    }
}

}  // namespace
