// The desktop host through the real game: a new player accepts the terms and starts as a new
// player on the embedded backend, comes back signed in silently, and a second device pointed at a
// standalone backend signs in to the same account with a link code. Nothing the game or the host
// writes on the way carries the app's credential or a raw user id.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/game_process.h"
#include "e2e/standalone_server.h"

using nlohmann::json;

namespace {

const char* kScreens = "Host Screens/Shade/";
// No scripted player: the terms and sign-in wait on the screens for the test's taps.
const std::vector<std::string> kScreensAnswer = {"--player", ""};

json HostState(e2e::LiveGame& game) {
    const json state = game.Ask({{"cmd", "state"}});
    return state.is_object() && state.contains("host") ? state["host"] : json();
}

// The host works on threads of its own in real time: ask again until `done` holds or 30 s pass.
json WaitForHost(e2e::LiveGame& game, const std::function<bool(const json&)>& done) {
    json host;
    for (int i = 0; i < 300; ++i) {
        host = HostState(game);
        if (host.is_object() && done(host)) return host;
        game.Ask({{"cmd", "frames"}, {"n", 2}});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the host never got there; last state: " << host.dump();
    return host;
}

// The host asks, and the screen for it is up on the game's side.
bool Prompt(const json& host, const char* kind) {
    return host["desktop"].value("prompt", "") == kind && host["desktop"].value("screen", "") == kind;
}
bool Ready(const json& host) { return host.value("state", "") == "Ready"; }

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file the run left under `dataDir`, except the embedded backend's own store, which is
// where accounts are kept.
std::vector<std::string> FilesContaining(const std::string& dataDir, const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir)) {
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), dataDir);
        if (*relative.begin() == "backend") continue;
        if (ReadFile(entry.path()).find(needle) != std::string::npos) found.push_back(relative.string());
    }
    return found;
}

// Terms, then the sign-in choice, answered on the host's own screens as a player does.
std::string SignInAsNewPlayer(e2e::LiveGame& game) {
    EXPECT_TRUE(game.Ask({{"cmd", "host"}, {"op", "start"}}).value("ok", false));
    WaitForHost(game, [](const json& h) { return Prompt(h, "Terms"); });
    EXPECT_TRUE(game.Ask({{"cmd", "tap"}, {"node", std::string(kScreens) + "Terms/Accept Button"}}).value("ok", false));
    WaitForHost(game, [](const json& h) { return Prompt(h, "SignIn"); });
    EXPECT_TRUE(game.Ask({{"cmd", "tap"}, {"node", std::string(kScreens) + "Sign In/New Player Button"}})
                    .value("ok", false));
    const json host = WaitForHost(game, Ready);
    EXPECT_EQ(host["desktop"].value("screen", ""), "None");
    EXPECT_TRUE(host["desktop"]["session"].value("signedIn", false));
    return host.value("user", "");
}

TEST(DesktopHost, NewPlayerThenSilentReturnOnTheEmbeddedBackendAndNoSecretInAnyFile) {
    e2e::ScratchDir dir;
    std::string user;
    {
        e2e::LiveGame game(dir.path, kScreensAnswer);
        user = SignInAsNewPlayer(game);
        EXPECT_EQ(user.size(), 8u);  // only its hash is ever shown
        EXPECT_TRUE(game.Ask({{"cmd", "quit"}}).value("ok", false));
        EXPECT_EQ(game.Wait(), 0);
    }
    {
        e2e::LiveGame game(dir.path);
        ASSERT_TRUE(game.Ask({{"cmd", "host"}, {"op", "start"}}).value("ok", false));
        const json host = WaitForHost(game, Ready);
        EXPECT_EQ(host.value("user", ""), user);
        for (const auto& seen : host["seen"]) EXPECT_NE(seen, "TermsRequired");
        bool silent = false;
        for (const auto& seen : host["seen"]) silent |= seen == "BootstrapProgress:silent_signing_in";
        EXPECT_TRUE(silent) << host["seen"].dump();
        EXPECT_TRUE(game.Ask({{"cmd", "quit"}}).value("ok", false));
        EXPECT_EQ(game.Wait(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path) / "host" / "session.json"));
    EXPECT_EQ(FilesContaining(dir.path, "local-dev-only-not-a-secret"), std::vector<std::string>{});
    EXPECT_EQ(FilesContaining(dir.path, "u-0001"), std::vector<std::string>{});
}

TEST(DesktopHost, ASecondDeviceOnAStandaloneBackendSignsInToTheSameAccount) {
    e2e::ScratchDir serverDir, deviceA, deviceB;
    e2e::StandaloneServer server(serverDir.path);
    ASSERT_GT(server.port, 0) << "the standalone backend did not start";
    const std::vector<std::string> flags = {"--backend-url", server.Url(), "--backend-ca", server.certPath, "--player", ""};

    std::string user;
    {
        e2e::LiveGame game(deviceA.path, flags);
        user = SignInAsNewPlayer(game);
        EXPECT_EQ(WaitForHost(game, Ready)["desktop"]["backend"].value("mode", ""), "url");
        game.Ask({{"cmd", "quit"}});
        game.Wait();
    }
    const json link = json::parse(server.Admin("accounts link-code --user u-0001"), nullptr, false);
    ASSERT_TRUE(link.is_object() && link.contains("linkCode")) << link.dump();

    e2e::LiveGame game(deviceB.path, flags);
    ASSERT_TRUE(game.Ask({{"cmd", "host"}, {"op", "start"}}).value("ok", false));
    WaitForHost(game, [](const json& h) { return Prompt(h, "Terms"); });
    ASSERT_TRUE(game.Ask({{"cmd", "host"}, {"op", "acceptTerms"}}).value("ok", false));
    WaitForHost(game, [](const json& h) { return Prompt(h, "SignIn"); });
    ASSERT_TRUE(game.Ask({{"cmd", "host"}, {"op", "login"}, {"user", "u-0001"}, {"linkCode", link["linkCode"]}})
                    .value("ok", false));
    EXPECT_EQ(WaitForHost(game, Ready).value("user", ""), user);
}

}  // namespace
