/*
 * Drives a running game by sending it JSON commands through Ask and reading the state it answers
 * with; a null answer means the game is gone. A test calls StartGame, then WaitReady and
 * SettleAfterStart, before it plays; a device that has to sign in runs LinkDevice before
 * WaitReady. Steps that depend on the host poll through WaitFor until a condition on the state
 * holds. Quit, SignOut and WaitForExit end a session and collect the exit status with Wait.
 */
#include "e2e/account_play.h"

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using nlohmann::json;

namespace e2e {

namespace {

const char* kStoreButton = "UI/Header/Safe Area/Bar/Gems/Store Button";
const char* kFirstPack = "UI/Store Page/Panel/Scroll/Viewport/Content/Gem Items Holder/Store IAP Item 1/Buy Button";

json HostDump(LiveGame& game) { return game.Ask({{"cmd", "host"}, {"op", "dumpState"}}); }

int CloudVersion(LiveGame& game) {
    const json dump = HostDump(game);
    // -1 stands for no known version, so the first real one, even 0, counts as newer in
    // WaitForCloudCopy.
    return dump.is_object() && dump.contains("cloud") ? dump["cloud"].value("version", -1) : -1;
}

// The host's last cloud state, as the game saw it.
std::string LastCloudState(const json& state) {
    std::string last;
    for (const auto& seen : state["host"]["seen"]) {
        const std::string entry = seen.is_string() ? seen.get<std::string>() : "";
        // Later entries overwrite earlier ones, so the newest wins: "CloudSyncStateChanged:IDLE"
        // gives "IDLE". Without such an entry the result stays empty, which is not taken as
        // settled.
        if (entry.starts_with("CloudSyncStateChanged:")) last = entry.substr(entry.find(':') + 1);
    }
    return last;
}

// Moves the game on by two frames, then sleeps so that the host, which runs in real time, can get
// on with its work between two polls.
void Frames(LiveGame& game) {
    game.Ask({{"cmd", "frames"}, {"n", 2}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// The end of the game's log, for a failure message.
std::string LogTail(const LiveGame& game) {
    std::ifstream in(std::filesystem::path(game.stderrPath).parent_path() / "mergeshire.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("session_reset") == std::string::npos) lines.push_back(line);
    std::string tail;
    // The size is compared first because it is unsigned: 5 - 12 would wrap to a huge index and
    // give an empty tail. With 20 lines kept, the loop runs from 8 to 19.
    for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
    return tail;
}

}  // namespace

bool Ok(const json& reply) { return reply.is_object() && reply.value("ok", false); }

int Gems(const json& state) {
    return state.is_object() && state["currencies"].is_object() ? state["currencies"].value("Gems", -1) : -1;
}

json Items(const json& state) {
    json items = json::array();
    if (!state.is_object() || !state["board"].is_object()) return items;
    for (const auto& c : state["board"]["cells"])
        if (!c["typeId"].is_null()) items.push_back({c["x"], c["y"], c["typeId"], c["grade"]});
    return items;
}

// Compares the whole text, so a toast that only begins with it does not count.
bool Toasted(const json& state, const std::string& text) {
    if (!state.is_object() || !state["toasts"].is_array()) return false;
    for (const auto& t : state["toasts"])
        if (t == text) return true;
    return false;
}

std::string AccountOf(const std::string& dataDir, const std::string& player) {
    std::ifstream in(std::filesystem::path(dataDir) / "players.json");
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, a missing, empty or malformed file parses to a discarded value. That is
    // not an object, so the result is "".
    const json players = json::parse(text.str(), nullptr, false);
    return players.is_object() ? players.value(player, "") : "";
}

std::unique_ptr<LiveGame> StartGame(const std::string& dataDir, const std::vector<std::string>& args,
                                    const std::string& crashPoint) {
    // Every fork of this process happens under this lock, and the parent's pipe ends are closed
    // on exec before it is released: a game started by another thread never holds them open
    // (which would keep this game's answers from ever ending). The crash point is in the
    // environment only while this one game is forked.
    static std::mutex forking;
    std::lock_guard lock(forking);
    if (!crashPoint.empty()) ::setenv("MERGESHIRE_CRASH_POINT", crashPoint.c_str(), 1);
    // The game has to be created between setenv and unsetenv: a child gets its copy of the
    // environment when it is forked, so clearing the variable afterwards does not disarm this
    // game.
    auto game = std::make_unique<LiveGame>(dataDir, args);
    if (!crashPoint.empty()) ::unsetenv("MERGESHIRE_CRASH_POINT");
    for (FILE* end : {game->in, game->out})
        if (end) ::fcntl(::fileno(end), F_SETFD, FD_CLOEXEC);
    return game;
}

// Polls up to 300 times with at least 100 ms between polls, which makes the 30 s. `done` may index
// into sections that are not loaded, since a JSON exception from it counts as not yet. On a
// timeout or a lost game it records a test failure but still returns the last state, null if the
// game is gone, so the caller carries on.
json WaitFor(LiveGame& game, const std::function<bool(const json&)>& done) {
    json state;
    for (int i = 0; i < 300; ++i) {
        state = game.Ask({{"cmd", "state"}});
        if (state.is_null()) break;  // the game is gone
        try {
            if (state.is_object() && done(state)) return state;
        } catch (const json::exception&) {
            // a section not there yet (the host's part before it starts): not yet
        }
        Frames(game);
    }
    ADD_FAILURE() << "never got there; last state: " << (state.is_object() ? state["host"].dump() : state.dump());
    return state;
}

json WaitReady(LiveGame& game) {
    return WaitFor(game, [](const json& s) {
        // The host can't stand for the whole game here: Items and Gems read the board and the
        // currencies, so both must be objects too.
        return s["host"].value("state", "") == "Ready" && s["board"].is_object() && s["currencies"].is_object();
    });
}

json SettleAfterStart(LiveGame& game) {
    game.Ask({{"cmd", "wait"}, {"seconds", 3}});
    json state = game.Ask({{"cmd", "state"}});
    if (state.is_object() && state["dialog"].is_object() && state["dialog"].value("shown", false)) {
        std::vector<json> replies;
        // The answers stay in command order because ClosedWelcome finds them by position, starting
        // here at 0.
        for (const auto& command : CloseWelcome()) replies.push_back(game.Ask(command));
        EXPECT_TRUE(ClosedWelcome(replies, 0));
        game.Ask({{"cmd", "wait"}, {"seconds", 2}});  // its reward lands
        state = game.Ask({{"cmd", "state"}});
    }
    return state;
}

::testing::AssertionResult LinkDevice(LiveGame& game, const std::string& user, const std::string& linkCode) {
    if (linkCode.empty()) return ::testing::AssertionFailure() << "no link code for the account";
    // If the prompt never comes, WaitFor records that, and the answer to acceptTerms decides
    // whether the login is tried.
    WaitFor(game, [](const json& s) { return s["host"]["desktop"].value("prompt", "") == "Terms"; });
    if (const json reply = game.Ask({{"cmd", "host"}, {"op", "acceptTerms"}}); !Ok(reply))
        return ::testing::AssertionFailure() << "the terms were not accepted: " << reply.dump();
    if (const json reply = game.Ask({{"cmd", "host"}, {"op", "login"}, {"user", user}, {"linkCode", linkCode}});
        !Ok(reply))
        return ::testing::AssertionFailure() << "the login was refused: " << reply.dump();
    return ::testing::AssertionSuccess();
}

bool Merge(LiveGame& game, std::pair<int, int> from, std::pair<int, int> to) {
    const json before = game.Ask({{"cmd", "state"}});
    const json* target = Cell(before, to.first, to.second);
    if (!target) return false;
    const int grade = (*target)["grade"].get<int>();
    if (!Ok(game.Ask({{"cmd", "dragCell"}, {"from", {from.first, from.second}}, {"to", {to.first, to.second}}})))
        return false;
    game.Ask({{"cmd", "wait"}, {"seconds", 1}});
    const json after = game.Ask({{"cmd", "state"}});
    const json* merged = Cell(after, to.first, to.second);
    const json* emptied = Cell(after, from.first, from.second);
    // An accepted drag may be a plain move, so the cells themselves are checked: a grade 2 target
    // must now be grade 3, and the source cell must be empty.
    return merged && emptied && (*merged)["grade"] == grade + 1 && (*emptied)["typeId"].is_null();
}

json BuyFirstPack(LiveGame& game) {
    // Taken before the purchase, because payment is recognised by the exact difference: from 250
    // gems the wait below ends at 350. The 100 is what the first default offer, gems_100, grants,
    // so a backend with another first pack would run into the timeout.
    const int before = Gems(game.Ask({{"cmd", "state"}}));
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kStoreButton}})));
    WaitFor(game, [](const json& s) { return s["store"].value("open", false) && !s["store"]["offers"].empty(); });
    game.Ask({{"cmd", "wait"}, {"seconds", 1}});  // the rows pop in
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", kFirstPack}})));
    WaitFor(game, [](const json& s) { return s["host"]["desktop"].value("screen", "") == "Payment"; });
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "Host Screens/Shade/Payment/Pay Button"}})));
    json state = WaitFor(game, [&](const json& s) { return Gems(s) == before + 100; });
    // The toast sits over the close button (a tap on it dismisses it): let it go first.
    game.Ask({{"cmd", "wait"}, {"seconds", 3}});
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Store Page/Panel/Close Button"}})));
    WaitFor(game, [](const json& s) {
        for (const auto& n : s["nodes"])
            if (n.value("path", "") == "UI/Store Page/Background") return false;
        return true;
    });
    // This is the state in which the gems had arrived, taken before the store was closed.
    return state;
}

json RedeemOnSettingsPage(LiveGame& game, const std::string& code, const std::string& tip) {
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Header/Safe Area/Bar/Settings Button"}})));
    game.Ask({{"cmd", "wait"}, {"seconds", 1}});
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Settings/Panel/Content/Gift Code Button"}})));
    game.Ask({{"cmd", "wait"}, {"seconds", 1}});
    // The input is tapped before typing because the type command names no node of its own.
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Gift Code/Panel/Code Input"}})));
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "type"}, {"text", code}})));
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "tap"}, {"node", "UI/Gift Code/Panel/Claim Button"}})));
    // `tip` must be the toast's full text. The returned state is the one that shows it, read
    // before the wait that lets it go.
    json state = WaitFor(game, [&](const json& s) { return Toasted(s, tip); });
    game.Ask({{"cmd", "wait"}, {"seconds", 3}});  // the toast goes
    return state;
}

int WaitForCloudCopy(LiveGame& game) {
    // Whatever was played is in the save after a forced one, and the save tells the host; the
    // copy is complete once an upload started after it has settled and nothing is waiting.
    game.Ask({{"cmd", "save"}, {"force", true}, {"background", false}});
    const int before = CloudVersion(game);
    int version = before;
    WaitFor(game, [&](const json& s) {
        // The version comes from the host's dump, not from `s`, so each poll asks for it
        // separately.
        version = CloudVersion(game);
        // IDLE alone could be left from an earlier sync. If the version was 5, the wait ends only
        // at 6 or more with IDLE as the last state.
        return version > before && LastCloudState(s) == "IDLE";
    });
    return version;
}

int WaitForExit(LiveGame& game) {
    for (int i = 0; i < 300; ++i) {
        // The answer itself is the test here, so Frames, which drops it, would not do.
        if (game.Ask({{"cmd", "frames"}, {"n", 2}}).is_null()) return game.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the game did not end";
    // Kept apart from -1, which means the game was ended by a signal.
    return -2;
}

// Accepting the command only starts the sign-out, so the outcome is polled for. A null state means
// the game ended and gives its exit status, the refusal toast gives -3, and neither within 300
// polls gives -2.
int SignOut(LiveGame& game) {
    const json reply = game.Ask({{"cmd", "signOut"}});
    EXPECT_TRUE(Ok(reply) && reply.value("running", false)) << reply.dump();
    for (int i = 0; i < 300; ++i) {
        const json state = game.Ask({{"cmd", "state"}});
        if (state.is_null()) return game.Wait();
        if (Toasted(state, "Sign out failed. Please retry.")) {
            // The log reaches its file when the game ends.
            game.Ask({{"cmd", "quit"}});
            game.Wait();
            ADD_FAILURE() << "the sign-out was refused; the game's log says:\n" << LogTail(game);
            return -3;
        }
        Frames(game);
    }
    ADD_FAILURE() << "the game did not end";
    return -2;
}

int Quit(LiveGame& game) {
    EXPECT_TRUE(Ok(game.Ask({{"cmd", "quit"}})));
    return game.Wait();
}

}  // namespace e2e
