// The real game with its embedded backend, killed in the middle of a purchase paid on the host's
// payment sheet or of a gift code: the next start, without the crash point, ends with the gems
// paid exactly once and the transaction finished on the backend, or with nothing paid when the
// host was never asked.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <functional>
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

bool Ok(const json& reply) { return reply.is_object() && reply.value("ok", false); }
// A member of an answer, or null: a state taken while the game starts or stops may lack a section.
json Member(const json& j, const char* key) { return j.is_object() && j.contains(key) ? j.at(key) : json(); }
std::string Text(const json& j, const char* key) {
    const json m = Member(j, key);
    return m.is_string() ? m.get<std::string>() : std::string();
}
int Gems(const json& state) {
    const json gems = Member(Member(state, "currencies"), "Gems");
    return gems.is_number_integer() ? gems.get<int>() : -1;
}
bool HostReady(const json& s) { return Text(Member(s, "host"), "state") == "Ready"; }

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

// The game that runs with a crash point armed: the variable is in the environment only while the
// process is forked, so the next start runs without it.
struct ArmedGame {
    explicit ArmedGame(const std::string& dataDir, const std::string& point) {
        ::setenv("MERGESHIRE_CRASH_POINT", point.c_str(), 1);
        game = std::make_unique<e2e::LiveGame>(dataDir);
        ::unsetenv("MERGESHIRE_CRASH_POINT");
    }
    std::unique_ptr<e2e::LiveGame> game;
};

// A new player through the host's screens, the welcome dialog closed; returns the gems then.
int StartNewPlayer(e2e::LiveGame& game) {
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "start"}})));
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "acceptTerms"}})));
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "login"}, {"user", "new"}})));
    WaitFor(game, HostReady);
    // The welcome comes about 2 s after launch and covers the header until it is closed.
    game.Ask({{"cmd", "wait"}, {"seconds", 3}});
    std::vector<json> replies;
    for (const auto& command : e2e::CloseWelcome()) replies.push_back(game.Ask(command));
    EXPECT_TRUE(e2e::ClosedWelcome(replies, 0));
    game.Ask({{"cmd", "wait"}, {"seconds", 2}});
    return Gems(game.Ask({{"cmd", "state"}}));
}

// Opens the store and taps the first gem pack; true when the host's payment sheet came up.
bool TapFirstPack(e2e::LiveGame& game, bool expectSheet) {
    if (!Ok(game.Ask({{"cmd", "tap"}, {"node", kStoreButton}}))) return false;
    WaitFor(game, [](const json& s) {
        return Member(Member(s, "store"), "open") == true && !Member(Member(s, "store"), "offers").empty();
    });
    game.Ask({{"cmd", "wait"}, {"seconds", 1}});  // the rows pop in
    game.Ask({{"cmd", "tap"}, {"node", kFirstPack}});
    if (!expectSheet) return true;
    WaitFor(game, [](const json& s) { return Text(Member(Member(s, "host"), "desktop"), "screen") == "Payment"; });
    return Ok(game.Ask({{"cmd", "tap"}, {"node", "Host Screens/Shade/Payment/Pay Button"}}));
}

// True once the game stopped answering and ended by a signal. Frames run meanwhile: the host's
// answer reaches the game only through a frame.
bool DiedByItself(e2e::LiveGame& game) {
    for (int i = 0; i < 300; ++i) {
        if (game.Ask({{"cmd", "frames"}, {"n", 2}}).is_null()) return game.Wait() == -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The backend's transactions of the gem pack, as the host's automation dump lists them.
std::vector<std::string> PackTransactionStates(e2e::LiveGame& game) {
    std::vector<std::string> states;
    const json dump = game.Ask({{"cmd", "host"}, {"op", "dumpState"}});
    for (const auto& t : Member(dump, "transactions"))
        if (Text(t, "productId") == "gems_100") states.push_back(Text(t, "state"));
    return states;
}

class CommerceCrash : public ::testing::Test {
protected:
    // A command written to a game that has just died must fail, not end the test process.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(CommerceCrash, KilledAfterTheDeliveryCommitBeforeTheHostHeardItThePurchaseIsPaidOnceAndFinished) {
    e2e::ScratchDir dir;
    int before = -1;
    {
        ArmedGame armed(dir.path, "purchase.delivered");
        before = StartNewPlayer(*armed.game);
        ASSERT_GE(before, 0);
        ASSERT_TRUE(TapFirstPack(*armed.game, true));
        ASSERT_TRUE(DiedByItself(*armed.game)) << "the crash point was never reached";
    }
    e2e::LiveGame game(dir.path);
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "start"}})));
    WaitFor(game, HostReady);
    // The host sends the open transaction again; the ledger already holds it, so it is answered
    // handled without a second payment.
    for (int i = 0; i < 100 && PackTransactionStates(game) != std::vector<std::string>{"FINISHED"}; ++i) {
        game.Ask({{"cmd", "frames"}, {"n", 2}});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(PackTransactionStates(game), std::vector<std::string>{"FINISHED"});
    game.Ask({{"cmd", "wait"}, {"seconds", 2}});
    const json state = game.Ask({{"cmd", "state"}});
    EXPECT_EQ(Gems(state), before + 100);
    EXPECT_TRUE(Member(Member(state, "purchases"), "records").empty()) << Member(state, "purchases").dump();
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
    EXPECT_EQ(game.Wait(), 0);
}

TEST_F(CommerceCrash, KilledAfterThePurchaseRecordBeforeTheHostWasAskedNothingIsPaidOrOpen) {
    e2e::ScratchDir dir;
    int before = -1;
    {
        ArmedGame armed(dir.path, "purchase.snapshot_committed");
        before = StartNewPlayer(*armed.game);
        ASSERT_GE(before, 0);
        ASSERT_TRUE(TapFirstPack(*armed.game, false));
        ASSERT_TRUE(DiedByItself(*armed.game)) << "the crash point was never reached";
    }
    e2e::LiveGame game(dir.path);
    ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "start"}})));
    WaitFor(game, HostReady);
    game.Ask({{"cmd", "wait"}, {"seconds", 2}});
    const json state = game.Ask({{"cmd", "state"}});
    EXPECT_EQ(Gems(state), before);
    EXPECT_TRUE(PackTransactionStates(game).empty());
    // The record made for the payment stays until its purge; it pays nothing by itself.
    EXPECT_EQ(Member(Member(state, "purchases"), "records").size(), 1u) << Member(state, "purchases").dump();
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
    EXPECT_EQ(game.Wait(), 0);
}

// The backend used the code, or the game paid it, and then the game died: the host's next start
// sends the granted answer again, and it pays once, however often it comes.
TEST_F(CommerceCrash, AGiftCodeKilledAfterTheBackendUsedItOrAfterItsDeliveryPaysOnce) {
    for (const char* point : {"host.redeem_answered", "redeem.delivered"}) {
        SCOPED_TRACE(point);
        e2e::ScratchDir dir;
        int before = -1;
        {
            ArmedGame armed(dir.path, point);
            e2e::LiveGame& game = *armed.game;
            before = StartNewPlayer(game);
            ASSERT_GE(before, 0);
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Header/Safe Area/Bar/Settings Button"}})));
            game.Ask({{"cmd", "wait"}, {"seconds", 1}});
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Settings/Panel/Content/Gift Code Button"}})));
            game.Ask({{"cmd", "wait"}, {"seconds", 1}});
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kCodeInput}})));
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "type"}, {"text", "OK50"}})));
            game.Ask({{"cmd", "tap"}, {"node", kClaim}});
            ASSERT_TRUE(DiedByItself(game)) << "the crash point was never reached";
        }
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "the next start" : "the one after");
            e2e::LiveGame game(dir.path);
            ASSERT_TRUE(Ok(game.Ask({{"cmd", "host"}, {"op", "start"}})));
            WaitFor(game, HostReady);
            WaitFor(game, [&](const json& s) { return Gems(s) == before + 50; });
            game.Ask({{"cmd", "wait"}, {"seconds", 2}});
            EXPECT_EQ(Gems(game.Ask({{"cmd", "state"}})), before + 50);
            EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
            EXPECT_EQ(game.Wait(), 0);
        }
    }
}

}  // namespace
