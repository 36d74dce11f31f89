// The first-start tutorial through the real game, played by a new player who taps only where the
// hand and the spotlight point (plus the dialog, a ready order's give button and merging tea for
// the orders): every step is met in order, a tap beside the spotlight's hole does nothing, the
// first order comes once, and the game is left unlocked on the board with the zone's own orders
// running. The same play killed once in every step and started again on the same folder goes on
// where the save left it, never earlier, and ends the same way.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/account_play.h"

using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// The size the screenshots are looked at in, and one seed so that every run brews the same.
const std::vector<std::string> kArgs = {e2e::kWithTutorial, "--seed", "7", "--window-size", "540x960"};
const char* kFirstOrder = "tutorial_first_order";
const std::set<std::string> kTutorialOrders = {kFirstOrder, "tutorial_second_order", "tutorial_third_order"};
const char* kCards = "UI/Board Page/Task Area/Task Panel/Viewport/Content/Order Card ";
constexpr int kLastStep = 13;
constexpr int kFinished = kLastStep + 1;  // what StepOf() says once the tutorial is done

// A member that may be null (an empty cell has no item type).
std::string Text(const json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

const json& Tutorial(const json& state) {
    static const json none;
    return state.is_object() && state.contains("tutorial") && state["tutorial"].is_object() ? state["tutorial"] : none;
}

// The running step's index, kFinished once done, -1 while the tutorial is not up yet.
int StepOf(const json& state) {
    const json& t = Tutorial(state);
    if (t.is_null()) return -1;
    if (t.value("firstStartCompleted", false)) return kFinished;
    return t["stepIndex"].is_number() ? t["stepIndex"].get<int>() : -1;
}

std::string StepName(const json& state) {
    const json& t = Tutorial(state);
    return t.is_object() && t["step"].is_string() ? t["step"].get<std::string>() : "-";
}

int CountOrders(const json& state, const std::string& id) {
    int n = 0;
    for (const auto& o : state["tasks"]["orders"]) n += Text(o, "id") == id;
    return n;
}

bool HasZoneOrder(const json& state) {
    for (const auto& o : state["tasks"]["orders"])
        if (!kTutorialOrders.count(Text(o, "id"))) return true;
    return false;
}

std::string Sequence(const std::vector<int>& steps) {
    std::string out;
    for (int s : steps) out += (out.empty() ? "" : " ") + std::to_string(s);
    return out;
}

// Every step from the first to the last, each once, in order.
::testing::AssertionResult EveryStepInOrder(const std::vector<int>& seen) {
    std::vector<int> all;
    for (int s = 0; s <= kLastStep; ++s) all.push_back(s);
    if (seen == all) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "steps seen: " << Sequence(seen);
}

// Where the tutorial shows a hand it is on something (not the layer's corner, a drag loop with two
// ends), and a dim has a hole to tap through or an element lifted above it.
::testing::AssertionResult HandAndHoleOnTarget(const json& state) {
    const json& t = Tutorial(state);
    if (!t.is_object()) return ::testing::AssertionSuccess();
    const json& hand = t["pointer"];
    const bool handOff = hand.is_object() && ((hand["x"] == 0.0 && hand["y"] == 0.0) ||
                                              (hand.value("dragLoop", false) && hand["dragFrom"] == hand["dragTo"]));
    const json& hole = t["spotlight"];
    const bool holeOff = t.value("dimmed", false) && t["lifted"].empty() &&
                         (!hole.is_object() || hole["w"] <= 0.0 || hole["h"] <= 0.0);
    if (!handOff && !holeOff) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "in " << StepName(state) << " the " << (handOff ? "hand" : "dim's hole")
                                         << " points at nothing: " << t.dump();
}

// One move of a player who follows the tutorial. The waits are the game's seconds; a headless
// frame costs little, so they are about what a player takes, no more.
std::string PlayOneMove(e2e::LiveGame& game, const json& state) {
    const json& t = Tutorial(state);
    if (state["dialog"].value("shown", false)) {
        game.Ask({{"cmd", "tap"}, {"x", 540}, {"y", 1400}});
        game.Ask({{"cmd", "wait"}, {"seconds", 0.6}});
        return "dialog";
    }
    const json& hand = t.is_object() ? t["pointer"] : t;
    if (hand.is_object() && hand.value("dragLoop", false)) {
        game.Ask({{"cmd", "drag"}, {"from", hand["dragFrom"]}, {"to", hand["dragTo"]}, {"seconds", 0.4}});
        game.Ask({{"cmd", "wait"}, {"seconds", 1.0}});
        return "drag";
    }
    if (hand.is_object()) {
        game.Ask({{"cmd", "tap"}, {"x", hand["x"]}, {"y", hand["y"]}});
        game.Ask({{"cmd", "wait"}, {"seconds", 1.0}});
        return "tap";
    }
    // No hand: the player's own moves, but nothing under a dim (it would only catch the tap).
    const bool dimmed = t.is_object() && t.value("dimmed", false);
    std::set<std::pair<std::string, int>> wanted;
    for (const auto& o : state["tasks"]["orders"]) {
        if (o.value("ready", false) && !dimmed) {
            game.Ask({{"cmd", "tap"}, {"node", kCards + o["id"].get<std::string>() + "/Give Button"}});
            game.Ask({{"cmd", "wait"}, {"seconds", 1.5}});
            return "give";
        }
        for (const auto& i : o["items"]) wanted.insert({i["typeId"].get<std::string>(), i["grade"].get<int>()});
    }
    if (!dimmed) {
        // The lowest tea twins below a grade an order asks for.
        std::vector<json> tea;
        for (const auto& c : state["board"]["cells"])
            if (Text(c, "itemType") == "Item" && Text(c, "typeId") == "tea" && c["locked"] == false &&
                c["halfLocked"] == false)
                tea.push_back(c);
        std::sort(tea.begin(), tea.end(), [](const json& a, const json& b) { return a["grade"] < b["grade"]; });
        for (size_t i = 0; i + 1 < tea.size(); ++i) {
            const int grade = tea[i]["grade"];
            const bool below = std::any_of(wanted.begin(), wanted.end(),
                                           [&](const auto& w) { return w.first == "tea" && grade < w.second; });
            if (!below || tea[i + 1]["grade"] != grade) continue;
            game.Ask({{"cmd", "dragCell"}, {"from", {tea[i]["x"], tea[i]["y"]}}, {"to", {tea[i + 1]["x"], tea[i + 1]["y"]}}});
            game.Ask({{"cmd", "wait"}, {"seconds", 0.8}});
            return "merge";
        }
    }
    game.Ask({{"cmd", "wait"}, {"seconds", 1.0}});
    return "wait";
}

// Up and signed in, with the tutorial's state there (or its finished flag).
json WaitForTutorial(e2e::LiveGame& game) {
    return e2e::WaitFor(game, [](const json& s) {
        return s["host"].value("state", "") == "Ready" && s["board"].is_object() && StepOf(s) >= 0;
    });
}

// The width and height in a PNG's header, or {0, 0}.
std::pair<int, int> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[1] != 'P' || head[2] != 'N' || head[3] != 'G')
        return {0, 0};
    auto be = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
    return {be(16), be(20)};
}

// The end of a tutorial as a player finds it: nothing held, the board in front, and the zone's
// own orders coming (within some seconds of play).
void ExpectLeftOnTheRunningBoard(e2e::LiveGame& game) {
    json state = game.Ask({{"cmd", "state"}});
    for (int i = 0; i < 30 && state.is_object() && !HasZoneOrder(state); ++i) {
        game.Ask({{"cmd", "wait"}, {"seconds", 1.0}});
        state = game.Ask({{"cmd", "state"}});
    }
    ASSERT_TRUE(state.is_object()) << "the game is gone";
    const json& t = Tutorial(state);
    EXPECT_TRUE(t.value("firstStartCompleted", false)) << t.dump();
    // The one-time hints may be waiting for their cards now; the first start is over.
    EXPECT_NE(t["active"], "FirstStartTutorial") << t.dump();
    EXPECT_EQ(t["locks"], json::array()) << t.dump();
    EXPECT_FALSE(t.value("dimmed", true)) << t.dump();
    EXPECT_TRUE(t["pointer"].is_null()) << t.dump();
    EXPECT_EQ(state["mode"], "board");
    const json displayed = state["pages"]["displayed"];
    EXPECT_NE(std::find(displayed.begin(), displayed.end(), "UIGame"), displayed.end()) << displayed.dump();
    EXPECT_TRUE(HasZoneOrder(state)) << state["tasks"].dump();
    for (const auto& id : kTutorialOrders) EXPECT_EQ(CountOrders(state, id), 0) << id;
}

class FirstStartTutorialRun : public ::testing::Test {
protected:
    // A command written to a game that has just ended must fail, not end the test process.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(FirstStartTutorialRun, AFreshGamePlaysEveryStepWhereTheHandPointsAndEndsOnAnUnlockedBoard) {
    e2e::ScratchDir dir;
    e2e::LiveGame game(dir.path, kArgs);
    WaitForTutorial(game);
    std::vector<int> seen;
    std::vector<std::string> shots;
    bool triedBesideTheHole = false;
    json state;
    for (int move = 0; move < 150; ++move) {
        state = game.Ask({{"cmd", "state"}});
        ASSERT_TRUE(state.is_object()) << "the game is gone after " << Sequence(seen);
        const int step = StepOf(state);
        if (step == kFinished) break;
        if (seen.empty() || seen.back() != step) seen.push_back(step);
        const json& t = Tutorial(state);
        EXPECT_TRUE(HandAndHoleOnTarget(state));

        if (step >= 1 && step <= 7) {
            EXPECT_EQ(CountOrders(state, kFirstOrder), 1) << StepName(state);
        } else if (step > 7) {
            EXPECT_EQ(CountOrders(state, kFirstOrder), 0) << StepName(state);
        }

        // Where the hand first shows in these steps, after the dim's fade-in.
        const std::string name = StepName(state);
        if ((name == "HighlightBoardButton" || name == "TeachFirstMerge" || name == "TeachGiveTask") &&
            t["pointer"].is_object() && std::find(shots.begin(), shots.end(), name) == shots.end()) {
            game.Ask({{"cmd", "wait"}, {"seconds", 0.5}});
            const json shot = game.Ask({{"cmd", "screenshot"}, {"path", dir.path + "/" + name + ".png"}});
            EXPECT_TRUE(e2e::Ok(shot)) << shot.dump();
            shots.push_back(name);
        }

        // The spawner's step lets taps through its hole only: beside it, on another board cell or
        // on the order strip, nothing spawns and the step stays.
        if (name == "TeachSpawnerTap" && !triedBesideTheHole && t["spotlight"].is_object() && t["pointer"].is_object()) {
            triedBesideTheHole = true;
            game.Ask({{"cmd", "wait"}, {"seconds", 0.5}});
            const json hole = Tutorial(game.Ask({{"cmd", "state"}}))["spotlight"];
            const double x = hole["x"], y = hole["y"], w = hole["w"], h = hole["h"];
            const std::vector<std::pair<double, double>> beside = {
                {x - 1.5 * w, y + h / 2}, {x + 2.5 * w, y + h / 2}, {x + w / 2, y - 1.5 * h}, {540, 456}};
            for (const auto& [bx, by] : beside) {
                const json before = game.Ask({{"cmd", "state"}});
                const json tap = game.Ask({{"cmd", "tap"}, {"x", bx}, {"y", by}});
                game.Ask({{"cmd", "wait"}, {"seconds", 1.0}});
                const json after = game.Ask({{"cmd", "state"}});
                const std::string where = "at " + std::to_string(bx) + "," + std::to_string(by);
                EXPECT_TRUE(tap.value("hit", json()).is_string() &&
                            tap["hit"].get<std::string>().starts_with("UI/Tutorial/Spotlight"))
                    << where << ": " << tap.dump();
                EXPECT_EQ(e2e::Items(after), e2e::Items(before)) << where;
                EXPECT_EQ(after["energy"]["current"], before["energy"]["current"]) << where;
                EXPECT_EQ(StepName(after), "TeachSpawnerTap") << where;
            }
            continue;
        }
        PlayOneMove(game, state);
    }
    EXPECT_EQ(StepOf(state), kFinished) << "stuck in " << StepName(state) << " after " << Sequence(seen) << "\n"
                                        << Tutorial(state).dump();
    EXPECT_TRUE(EveryStepInOrder(seen));
    EXPECT_TRUE(triedBesideTheHole);
    ExpectLeftOnTheRunningBoard(game);

    // MERGESHIRE_E2E_SHOTS names a folder that keeps the pictures for a person to look at.
    const char* keep = std::getenv("MERGESHIRE_E2E_SHOTS");
    EXPECT_EQ(shots, (std::vector<std::string>{"HighlightBoardButton", "TeachFirstMerge", "TeachGiveTask"}));
    for (const auto& name : shots) {
        const std::string path = dir.path + "/" + name + ".png";
        EXPECT_EQ(PngSize(path), std::make_pair(540, 960)) << path;
        if (keep && *keep) {
            std::error_code ec;
            fs::create_directories(keep, ec);
            fs::copy_file(path, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing, ec);
        }
    }
    EXPECT_EQ(e2e::Quit(game), 0);
}

// A kill comes once in every step, after the step is on disk (the game writes what changed at
// its autosave, so a kill right after a transition starts again in the step before, with the
// board as it was then: the same thing a player redoes). Each start must enter the saved step
// afresh and never an earlier one, and the first order must never come twice.
TEST_F(FirstStartTutorialRun, KilledOnceInEveryStepItGoesOnFromTheSavedStepAndEndsTheSame) {
    e2e::ScratchDir dir;
    std::vector<int> seen;        // every step met, across the starts
    std::vector<int> restartedAt;  // the step each start came up in
    int onDisk = 0;                // the step known to be in the save when the game was killed
    bool firstOrderGone = false;
    for (int start = 0; start <= kFinished + 2; ++start) {
        e2e::LiveGame game(dir.path, kArgs);
        json state = WaitForTutorial(game);
        const int from = StepOf(state);
        ASSERT_GE(from, 0) << "no tutorial after start " << start;
        restartedAt.push_back(from);
        ASSERT_GE(from, onDisk) << "started in " << StepName(state) << ", the save held step " << onDisk
                                << "; starts: " << Sequence(restartedAt);
        if (from == kFinished) {
            ExpectLeftOnTheRunningBoard(game);
            EXPECT_EQ(e2e::Quit(game), 0);
            break;
        }

        // A step entered afresh shows its hand where it did before the kill.
        game.Ask({{"cmd", "wait"}, {"seconds", 0.5}});
        state = game.Ask({{"cmd", "state"}});
        EXPECT_TRUE(HandAndHoleOnTarget(state)) << "after a restart";

        // Play the step this start came up in to its end, checking the first order all along.
        int step = from;
        for (int move = 0; move < 60 && step == from; ++move) {
            if (seen.empty() || seen.back() != step) seen.push_back(step);
            const int firstOrders = CountOrders(state, kFirstOrder);
            if (firstOrderGone) {
                EXPECT_EQ(firstOrders, 0) << "the first order came back in " << StepName(state);
            } else if (step >= 1) {
                EXPECT_EQ(firstOrders, 1) << StepName(state) << ", start " << start;
            }
            PlayOneMove(game, state);
            state = game.Ask({{"cmd", "state"}});
            ASSERT_TRUE(state.is_object()) << "the game is gone in step " << step << ", start " << start;
            step = StepOf(state);
            if (step > 7 || (step == 7 && CountOrders(state, kFirstOrder) == 0)) firstOrderGone = true;
        }
        ASSERT_NE(step, from) << "stuck in " << StepName(state) << " on start " << start << "\n"
                              << Tutorial(state).dump();
        if (step != kFinished && (seen.empty() || seen.back() != step)) seen.push_back(step);

        // The next step is on disk once nothing is left to write (the autosave's 10 s at most).
        for (int i = 0; i < 15 && state.is_object() && state["save"].value("dirty", true); ++i) {
            game.Ask({{"cmd", "wait"}, {"seconds", 1.0}});
            state = game.Ask({{"cmd", "state"}});
        }
        ASSERT_TRUE(state.is_object() && !state["save"].value("dirty", true)) << "never saved in step " << step;
        onDisk = StepOf(state);
        ::kill(game.pid, SIGKILL);
        EXPECT_EQ(game.Wait(), -1);
    }
    EXPECT_EQ(restartedAt.back(), kFinished) << "starts: " << Sequence(restartedAt);
    EXPECT_TRUE(EveryStepInOrder(seen));
}

}  // namespace
