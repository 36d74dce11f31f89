#pragma once
// Runs the real game binary headless with a script of automation commands and collects its
// answers, one JSON object per command.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace e2e {

struct GameRun {
    std::vector<nlohmann::json> replies;
    int exitCode = -1;
    std::string stderrText;
};

struct GameOptions {
    std::string dataDir;                 // required: each test its own folder
    std::vector<std::string> extraArgs;  // e.g. {"--probe-url", url}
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

// A fresh folder under the system temp folder, removed when the object goes.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
};

}  // namespace e2e
