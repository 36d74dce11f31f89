// economy_sim [--assets DIR] [--seed S] [--runs N] [--max-actions N] [--seconds-per-action S]
//             [--no-tutorial]
// Plays the game's rules from a fresh save with a greedy player and prints, per zone and per
// level, the actions, play and waiting time, coins earned and spent, energy spent and the times
// the board was stuck; with --runs N, seeds S to S+N-1 and the spread of the time to each zone.
// Exits 1 when a run meets a dead end or does not finish, 2 on a bad command line. The game's own
// log stays quiet unless ECONOMY_SIM_LOG=1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/paths.h"
#include "tools/economy_sim/economy_sim.h"
#include "tools/economy_sim/sim_report.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "economy_sim: %s\nusage: economy_sim [--assets DIR] [--seed S] [--runs N] [--max-actions N] "
                 "[--seconds-per-action S] [--no-tutorial]\n",
                 why);
    return 2;
}

bool ReadNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    tools::SimOptions options;
    options.assets = engine::Paths::DefaultAssetFolder();
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-tutorial") {
            options.playTutorialOrders = false;
            continue;
        }
        if (i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
        const char* value = argv[++i];
        double number = 0;
        if (arg == "--assets") {
            options.assets = value;
            continue;
        }
        if (!ReadNumber(value, number) || number < 0) return Usage((arg + " needs a number").c_str());
        if (arg == "--seed") options.seed = static_cast<uint64_t>(number);
        else if (arg == "--runs" && number >= 1) runs = static_cast<int>(number);
        else if (arg == "--max-actions" && number >= 1) options.maxActions = static_cast<int64_t>(number);
        else if (arg == "--seconds-per-action" && number > 0) options.secondsPerAction = number;
        else return Usage(("unknown or out-of-range option " + arg).c_str());
    }
    if (!std::filesystem::is_directory(options.assets))
        return Usage((options.assets.string() + " is not an assets folder").c_str());

    std::vector<tools::SimResult> results;
    const uint64_t first = options.seed;
    bool allFinished = true;
    for (int r = 0; r < runs; ++r) {
        options.seed = first + static_cast<uint64_t>(r);
        results.push_back(tools::EconomySim(options).Run());
        const auto& run = results.back();
        if (!run.error.empty()) {
            std::fprintf(stderr, "economy_sim: the game did not start: %s\n", run.error.c_str());
            return 1;
        }
        allFinished &= run.finished;
        if (runs == 1) std::printf("%s", tools::SimReport::OneRun(run).c_str());
    }
    if (runs > 1) std::printf("%s", tools::SimReport::Spread(results).c_str());
    return allFinished ? 0 : 1;
}
