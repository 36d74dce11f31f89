// The start-up sequence as a player sees it, through the real binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/game_process.h"
#include "support/loopback_http_server.h"

using nlohmann::json;

namespace {

// Each state is taken before the frame that follows it, so the list samples the game once per
// frame, beginning before the first step. 260 frames make 520 commands.
std::vector<json> StatePerFrame(int frames) {
    std::vector<json> cmds;
    for (int i = 0; i < frames; ++i) {
        cmds.push_back({{"cmd", "state"}});
        cmds.push_back({{"cmd", "frames"}, {"n", 1}});
    }
    return cmds;
}

// Keeps the replies that carry a "loading" member, in their order, which drops the answers to the
// frame steps and to quit.
std::vector<json> States(const e2e::GameRun& run) {
    std::vector<json> out;
    for (auto& r : run.replies)
        if (r.contains("loading")) out.push_back(r);
    return out;
}

}  // namespace

TEST(Startup, BarGoesThroughEveryStageAndHoldsTwoSecondsAfterTheSceneLoadBegins) {
    e2e::ScratchDir dir;
    // A slow probe makes the connection stage last a few frames.
    test::LoopbackHttpServer server(test::HttpReply{200, "", {}, std::chrono::milliseconds(150)});
    // At 1/60 s a frame, 260 frames cover about 4.3 s, which leaves room for the slow probe and
    // the two-second hold.
    auto cmds = StatePerFrame(260);
    cmds.push_back({{"cmd", "quit"}});
    auto run = e2e::RunGame({dir.path, {"--probe-url", server.Url("/health")}}, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(server.LastMethod(), "HEAD");

    auto states = States(run);
    ASSERT_GT(states.size(), 200u);
    bool sawChecking = false, sawModules = false, sawScene = false, sawCompleted = false;
    // Both times are taken only at the first sample of their stage, because later frames of the
    // same stage would shorten or stretch the measured hold.
    double sceneLoadStart = -1, completedAt = -1;
    for (auto& s : states) {
        const auto& l = s["loading"];
        // Frames without a visible bar have no progress to read, and get<double> would throw on
        // null.
        if (!l["active"].get<bool>() || l["progress"].is_null()) continue;
        double p = l["progress"].get<double>();
        std::string m = l["message"].get<std::string>();
        // The order of the branches matters. "Completed" comes with progress 1.0, which would also
        // pass the test for 0.2 and above, so the message has to be checked before the number.
        // What is left is told apart by progress: 0.1 is the module stage, 0.2 to 0.9 the scene
        // load.
        if (m == "Checking connection..") {
            EXPECT_DOUBLE_EQ(p, 0.0);
            // Fails if the bar falls back to the connection check after the modules have begun.
            EXPECT_FALSE(sawModules);
            sawChecking = true;
        } else if (m == "Completed") {
            EXPECT_DOUBLE_EQ(p, 1.0);
            if (!sawCompleted) completedAt = s["realtime"].get<double>();
            sawCompleted = true;
        } else if (p >= 0.2 - 1e-6) {
            EXPECT_EQ(m, "Loading..");
            // The scene load may fill the bar only to 0.9; the full 1.0 belongs to "Completed".
            EXPECT_LE(p, 0.9 + 1e-6);
            if (!sawScene) sceneLoadStart = s["realtime"].get<double>();
            sawScene = true;
        } else if (std::abs(p - 0.1) < 1e-6) {
            EXPECT_EQ(m, "Loading..");
            EXPECT_TRUE(sawChecking);
            sawModules = true;
        }
    }
    EXPECT_TRUE(sawChecking);
    EXPECT_TRUE(sawModules);
    EXPECT_TRUE(sawScene);
    EXPECT_TRUE(sawCompleted);
    // The first 0.2 is shown one frame after the load starts.
    EXPECT_GE(completedAt - sceneLoadStart, 2.0 - 1.0 / 60 - 1e-6);

    // The last sample shows that the loading screen has gone, not just that the bar was full.
    auto& last = states.back();
    EXPECT_EQ(last["scene"], "Game");
    EXPECT_FALSE(last["loading"]["active"].get<bool>());
}

TEST(Startup, FailedProbeShowsRetryAndRetryRunsTheCheckAgain) {
    e2e::ScratchDir dir;
    test::LoopbackHttpServer server;
    std::atomic<int> calls{0};
    server.SetHandler([&](const test::ReceivedRequest&) {
        // Only the first request fails, so the first check shows the error and the check after the
        // tap succeeds. The counter is atomic because the handler may run on another thread than
        // the test.
        return test::HttpReply{++calls == 1 ? 404 : 200};
    });
    std::vector<json> cmds = {
        {{"cmd", "wait"}, {"seconds", 1}},
        {{"cmd", "state"}},
        {{"cmd", "tap"}, {"node", "[GameLoading]/Loading Screen/Retry Button"}},
        {{"cmd", "wait"}, {"seconds", 4}},
        {{"cmd", "state"}},
        {{"cmd", "quit"}},
    };
    auto run = e2e::RunGame({dir.path, {"--probe-url", server.Url()}}, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.replies.size(), cmds.size());

    const json& blocked = run.replies[1];
    EXPECT_TRUE(blocked["loading"]["errorShown"].get<bool>());
    EXPECT_EQ(blocked["loading"]["message"], "Connection error");
    EXPECT_EQ(blocked["scene"], "Loading");
    // Stays false both when the button is not listed and when it is listed but cannot be pressed.
    bool retryListed = false;
    for (auto& n : blocked["nodes"])
        if (n["path"] == "[GameLoading]/Loading Screen/Retry Button") retryListed = n["interactable"].get<bool>();
    EXPECT_TRUE(retryListed);

    EXPECT_TRUE(run.replies[2]["ok"].get<bool>()) << run.replies[2].dump();
    EXPECT_EQ(run.replies[4]["scene"], "Game");
    // Exactly two requests: one at the start and one for the tap. A game that repeated the check
    // by itself would raise the count.
    EXPECT_EQ(calls.load(), 2);
}

TEST(Startup, NoProbeEndpointStartsWithoutNetworkAndScreenshotsAreReadablePngs) {
    e2e::ScratchDir dir;
    std::string shot = dir.path + "/loading.png";
    std::vector<json> cmds = {
        {{"cmd", "frames"}, {"n", 5}},
        {{"cmd", "screenshot"}, {"path", shot}},
        {{"cmd", "screenshot"}, {"path", dir.path + "/missing/folder/x.png"}},
        {{"cmd", "wait"}, {"seconds", 3.5}},
        {{"cmd", "state"}},
        {{"cmd", "bogus"}},
        {{"cmd", "tap"}, {"node", "No/Such/Node"}},
        {{"cmd", "quit"}},
    };
    auto run = e2e::RunGame({dir.path, {"--probe-url", ""}}, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.replies.size(), cmds.size());
    EXPECT_TRUE(run.replies[1]["ok"].get<bool>());
    // The folder in this path does not exist. The failed write, like the unknown command and the
    // unknown node below, is answered with a false "ok", and the run goes on to a normal exit.
    EXPECT_FALSE(run.replies[2]["ok"].get<bool>());
    EXPECT_EQ(run.replies[4]["scene"], "Game");
    EXPECT_FALSE(run.replies[5]["ok"].get<bool>());
    EXPECT_FALSE(run.replies[6]["ok"].get<bool>());

    // PNG signature and the 1080 x 1920 size from the header.
    std::ifstream png(shot, std::ios::binary);
    // 24 bytes reach just to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk
    // type, then width at offset 16 and height at 20.
    unsigned char head[24] = {};
    png.read(reinterpret_cast<char*>(head), sizeof head);
    // A file shorter than 24 bytes sets the fail bit, so the checks below never judge the zeros
    // left in the buffer.
    ASSERT_TRUE(png.good());
    EXPECT_EQ(head[1], 'P');
    EXPECT_EQ(head[2], 'N');
    // PNG numbers are big-endian. The width bytes 0, 0, 4, 56 give 4 * 256 + 56 = 1080, and the
    // height bytes 0, 0, 7, 128 give 7 * 256 + 128 = 1920.
    auto be32 = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
    EXPECT_EQ(be32(16), 1080);
    EXPECT_EQ(be32(20), 1920);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/mergeshire.log"));
}

TEST(Startup, WindowModeReachesTheGameSceneOnAVirtualDisplay) {
    // The shell's exit status tells whether the tool is there; without it the test is skipped, not
    // failed.
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    e2e::ScratchDir dir;
    std::vector<json> cmds = {
        {{"cmd", "wait"}, {"seconds", 3.5}},
        {{"cmd", "state"}},
        {{"cmd", "screenshot"}, {"path", dir.path + "/window.png"}},
        {{"cmd", "quit"}},
    };
    e2e::GameOptions options{dir.path, {}, false, true};
    auto run = e2e::RunGame(options, cmds);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.replies.size(), cmds.size()) << run.stderrText;
    EXPECT_EQ(run.replies[1]["scene"], "Game");
    EXPECT_TRUE(run.replies[2]["ok"].get<bool>()) << run.replies[2].dump();
}

TEST(Persistence, AQuitAndRestartFindsTheSaveWithItsCountGrownByTheSavesMade) {
    e2e::ScratchDir dir;
    // The first state is reply 1 and the saves follow from reply 2, so the closing state is reply
    // saves + 2: 5 after three saves, 4 after two. The checks inside are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    auto run = [&](int saves) {
        std::vector<json> cmds = {{{"cmd", "wait"}, {"seconds", 3}}, {{"cmd", "state"}}};
        for (int i = 0; i < saves; ++i) cmds.push_back({{"cmd", "save"}, {"force", true}});
        cmds.push_back({{"cmd", "state"}});
        cmds.push_back({{"cmd", "quit"}});
        auto r = e2e::RunGame({dir.path}, cmds);
        EXPECT_EQ(r.exitCode, 0) << r.stderrText;
        EXPECT_EQ(r.replies.size(), cmds.size());
        return r;
    };
    auto first = run(3);
    ASSERT_GE(first.replies.size(), 2u);
    ASSERT_TRUE(first.replies[1]["save"].is_object()) << first.replies[1].dump();
    // Read from the game, not taken to be zero, so saves made while starting do not matter. With a
    // start of 1, the first run ends at 4, the second begins at 4 and ends at 6.
    const int start = first.replies[1]["save"]["saveCount"].get<int>();
    EXPECT_EQ(first.replies[5]["save"]["saveCount"].get<int>(), start + 3);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/save.save"));

    auto second = run(2);
    ASSERT_GE(second.replies.size(), 2u);
    // The same number as before the quit: neither quitting nor starting again may add to the
    // count.
    EXPECT_EQ(second.replies[1]["save"]["saveCount"].get<int>(), start + 3);
    EXPECT_GT(second.replies[1]["save"]["lastSavedUnix"].get<int64_t>(), 0);
    EXPECT_EQ(second.replies[4]["save"]["saveCount"].get<int>(), start + 5);
}

namespace {

// One wrongly typed member of a packaged file stops the start on the loading screen, naming the
// file and the member; the game never runs half-built and writes no save over the player's.
TEST(Startup, ADamagedPackagedFileStopsOnTheLoadingScreenAndSavesNothing) {
    e2e::ScratchDir dir;
    // The test damages a copy, so the source assets that other tests use stay whole.
    const auto assets = std::filesystem::path(dir.path) / "assets";
    std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, assets, std::filesystem::copy_options::recursive);
    {
        std::ifstream in(assets / "config" / "currencies.json");
        json doc = json::parse(in);
        // The file stays valid JSON, so parsing succeeds and only a check of the member's type can
        // catch the damage.
        doc["currencies"][0]["displayAlways"] = "yes";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the game reads it.
        std::ofstream(assets / "config" / "currencies.json", std::ios::trunc) << doc.dump(2);
    }
    const auto data = std::filesystem::path(dir.path) / "data";
    std::filesystem::create_directories(data);
    std::vector<json> cmds = {
        {{"cmd", "wait"}, {"seconds", 5}},
        {{"cmd", "state"}},
        {{"cmd", "quit"}},
    };
    e2e::GameOptions options{data.string()};
    options.assetsDir = assets.string();
    auto run = e2e::RunGame(options, cmds);
    // The game still answers commands and quits with 0 after the fatal error, which is why its
    // state can be read at all.
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.replies.size(), cmds.size()) << run.stderrText;
    const json& state = run.replies[1];
    EXPECT_EQ(state["scene"], "Loading");
    EXPECT_TRUE(state["loading"]["fatalError"].get<bool>());
    const std::string message = state["loading"]["message"];
    EXPECT_NE(message.find("currencies.json: currencies[0]: \"displayAlways\""), std::string::npos) << message;
    // Unlike a failed probe, this error must not offer the retry button.
    for (auto& n : state["nodes"]) EXPECT_NE(n["path"], "[GameLoading]/Loading Screen/Retry Button");
    EXPECT_FALSE(std::filesystem::exists(data / "save.save"));
    std::ifstream log(data / "mergeshire.log");
    std::string logText((std::istreambuf_iterator<char>(log)), {});
    // The log has to give the expected type too, not only the place that the screen names.
    EXPECT_NE(logText.find("\"displayAlways\" must be true or false"), std::string::npos);
}

}  // namespace
