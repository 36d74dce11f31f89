#pragma once
// One configuration of the load test from start to verdict: its server instances started as
// processes, a capped gift code made for the burst, the players run on threads of their own (one
// instance killed halfway when asked), then the database read back and held to the players'
// ledgers.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/load_test/latency_stats.h"

namespace tools::load_test {

struct LoadSettings {
    std::filesystem::path serverBinary;
    std::filesystem::path workDir;  // the run makes a folder of its own in it
    int players = 200;
    std::chrono::seconds duration{30};
    int maxRequestsPerPlayer = 3000;
    std::chrono::milliseconds snapshotEvery{3000};
    std::chrono::milliseconds think{200};
    size_t snapshotBytes = 8192;
    int cap = 10;          // uses of the capped code
    int capPlayers = 100;  // players racing for them
};

struct Configuration {
    std::string name;      // for the report: "SQLite x1"
    std::string slug;      // for the folder: "sqlite-1"
    int instances = 1;
    std::string database;  // "--db" for the instances; empty: SQLite in the data folder
    bool killOne = false;  // SIGKILL the second instance halfway through the load
};

struct RunResult {
    Configuration configuration;
    LatencyStats stats;
    double seconds = 0;     // the load phase, first sign-up to the last player's end
    int players = 0;
    bool setupFailed = false;
    std::vector<std::string> failures;  // the checks that did not hold
    std::vector<std::string> notes;     // what happened that is no fault
};

class LoadRun {
public:
    LoadRun(LoadSettings settings, Configuration configuration);
    RunResult Run();

private:
    LoadSettings settings_;
    Configuration configuration_;
};

}  // namespace tools::load_test
