#pragma once
// Runs the real game binary headless with a script of automation commands and collects its
// answers, one JSON object per command.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace e2e {

// Among a test's extra arguments: play the first-start tutorial (runs skip it by default).
inline constexpr const char* kWithTutorial = "--with-tutorial";

struct GameRun {
    std::vector<nlohmann::json> replies;
    int exitCode = -1;
    std::string stderrText;
};

struct GameOptions {
    std::string dataDir;                 // required: each test its own folder
    // e.g. {"--probe-url", url}; without "--player" the run signs in as "tester" by itself
    std::vector<std::string> extraArgs;
    bool headless = true;
    bool underXvfb = false;              // window mode on a virtual display
    int timeoutSeconds = 120;
    std::string assetsDir;               // empty: the packaged assets of the source tree
};

GameRun RunGame(const GameOptions& options, const std::vector<nlohmann::json>& commands);

// The board cell (x, y) of a state answer, or null.
const nlohmann::json* Cell(const nlohmann::json& state, int x, int y);
// The last answer of a run that holds the board, or null.
nlohmann::json LastState(const GameRun& run);

// A new player is greeted by the zone's welcome dialog, which covers the board from about 2 s
// after launch until it is closed; taps meant for the board do not reach it meanwhile. These
// commands close it as a player does: the first tap on Skip shows every line, the second
// closes, and the wait lets the page fade out and its reward land. The last one is a state, so
// a script sees the board and the balances the welcome left.
std::vector<nlohmann::json> CloseWelcome();
// Whether the replies from `at` on are those of CloseWelcome() on a shown welcome: both taps
// landed on the skip button, and the dialog and the popup queue are done.
::testing::AssertionResult ClosedWelcome(const std::vector<nlohmann::json>& replies, size_t at);
// Adds `more` at the end of `script`.
void Append(std::vector<nlohmann::json>& script, const std::vector<nlohmann::json>& more);

// The game under a pair of pipes, so that a test can act between two commands and read each
// answer before it sends the next.
struct LiveGame {
    pid_t pid = -1;
    FILE* in = nullptr;
    FILE* out = nullptr;
    std::string stderrPath;

    // `extraArgs` follow the usual ones (e.g. {"--seed", "7"} for a board that plays the same each run).
    explicit LiveGame(const std::string& dataDir, const std::vector<std::string>& extraArgs = {});
    ~LiveGame();
    LiveGame(const LiveGame&) = delete;
    LiveGame& operator=(const LiveGame&) = delete;
    // Sends one command and reads its answer (null when the game is gone).
    nlohmann::json Ask(const nlohmann::json& command);
    void CloseInput();
    void CloseOutput();
    // The exit status, or -1 when the process was ended by a signal.
    int Wait();
};

// A fresh folder under the system temp folder, removed when the object goes.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
};

}  // namespace e2e
