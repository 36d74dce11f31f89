// mergeshire-load-test: many simulated players against the backend on this machine, over one
// SQLite instance and over two instances sharing one PostgreSQL database, with the figures per
// endpoint and the checks that nothing committed was lost or paid twice.
//
// Exit codes: 0 every check held, 1 a check failed, 2 bad input or a server that would not start.
#include <signal.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/load_test/load_run.h"

namespace {

using tools::load_test::Configuration;
using tools::load_test::LoadRun;
using tools::load_test::LoadSettings;
using tools::load_test::RunResult;

// Linux keeps /proc/self/exe as a link to the running binary, so the result does not depend on the
// folder the tool was started from. When the link cannot be read, the current folder stands in.
std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The precision comes from `decimals` through the `*` in the format, so Fixed(12.345, 1) gives
// "12.3".
std::string Fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

void PrintFigures(const RunResult& r) {
    std::printf("\n== %s: %d players, %.1f s\n", r.configuration.name.c_str(), r.players, r.seconds);
    std::printf("  %-17s %9s %9s %9s %9s %8s\n", "endpoint", "requests", "req/s", "p50 ms", "p99 ms", "errors");
    auto row = [&](const std::string& name, const tools::load_test::EndpointFigures& f) {
        // The rate is taken over the whole load phase, so 6000 answers in 30 s show as 200.0. A
        // phase of zero length shows 0 instead of dividing by it.
        const double rps = r.seconds > 0 ? static_cast<double>(f.answered) / r.seconds : 0;
        std::printf("  %-17s %9llu %9s %9s %9s %8llu\n", name.c_str(), static_cast<unsigned long long>(f.answered),
                    Fixed(rps, 1).c_str(), Fixed(f.PercentileMs(50), 2).c_str(),
                    Fixed(f.PercentileMs(99), 2).c_str(),
                    static_cast<unsigned long long>(f.transportErrors + f.serverErrors));
    };
    for (const auto& [name, f] : r.stats.Endpoints()) row(name, f);
    row("all", r.stats.Total());
    for (const auto& n : r.notes) std::printf("  note: %s\n", n.c_str());
    for (const auto& f : r.failures) std::printf("  CHECK FAILED: %s\n", f.c_str());
    if (r.failures.empty()) std::printf("  checks: all held\n");
}

}  // namespace

// Bad input ends with 2 before any configuration runs. The chosen configurations then run one
// after another, and their results decide both the exit code and whether the work folder stays.
int main(int argc, char** argv) {
    CLI::App app{"mergeshire-load-test: simulated players against the backend on loopback"};
    LoadSettings s;
    // The options fill plain integers, which become chrono durations in `s` after parsing. They
    // overwrite the durations LoadSettings starts with, so a changed default has to be changed
    // here.
    int seconds = 30;
    int snapshotMs = 3000;
    int thinkMs = 200;
    // The default server is looked for one folder above the tool's own: a tool in /build/tools
    // expects /build/mergeshire-server.
    std::string server = (ExecutableFolder().parent_path() / "mergeshire-server").string();
    std::string postgres;
    // Read before parsing, so --postgres replaces it. A variable that is set but empty counts as
    // unset, because the code below only asks whether the string is empty.
    if (const char* url = std::getenv("MERGESHIRE_TEST_PG_URL")) postgres = url;
    std::string configs;
    std::string workDir;
    bool keep = false;
    app.add_option("--players", s.players, "simulated players per configuration")->check(CLI::Range(1, 1000));
    app.add_option("--seconds", seconds, "length of each configuration's load")->check(CLI::Range(1, 600));
    app.add_option("--max-requests", s.maxRequestsPerPlayer, "requests a player sends at most")
        ->check(CLI::Range(10, 100000));
    app.add_option("--snapshot-every-ms", snapshotMs, "a player's cloud-copy upload interval")
        ->check(CLI::Range(100, 600000));
    app.add_option("--think-ms", thinkMs, "a player's pause between other actions")->check(CLI::Range(0, 60000));
    // The upper bound, 4 << 20, is 4194304 bytes (4 MiB).
    app.add_option("--snapshot-bytes", s.snapshotBytes, "size of an uploaded cloud copy")
        ->check(CLI::Range(64, 4 << 20));
    app.add_option("--cap", s.cap, "uses of the capped gift code")->check(CLI::Range(1, 1000));
    app.add_option("--cap-players", s.capPlayers, "players redeeming it at once (0: no burst)")
        ->check(CLI::Range(0, 1000));
    app.add_option("--server", server, "the mergeshire-server binary");
    app.add_option("--postgres", postgres,
                   "postgresql://… URL of an empty database for the instances (default: $MERGESHIRE_TEST_PG_URL)");
    app.add_option("--configs", configs,
                   "comma list of sqlite, pg1, pg2, pg2-kill (default: sqlite, and both pg2 ones with a "
                   "PostgreSQL URL)");
    app.add_option("--work-dir", workDir, "folder for the instances' data and logs (default: a temporary one)");
    app.add_flag("--keep", keep, "keep the work folder (it is kept anyway when a check fails)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help through the same exception, with code 0. Its other codes are folded
        // into 2, so that a mistyped option cannot be taken for the 1 of a failed check.
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    // A write to a connection the server (or a killed instance) has closed must fail that request,
    // not end the whole run.
    signal(SIGPIPE, SIG_IGN);
    s.duration = std::chrono::seconds(seconds);
    s.snapshotEvery = std::chrono::milliseconds(snapshotMs);
    s.think = std::chrono::milliseconds(thinkMs);
    s.serverBinary = server;
    if (!std::filesystem::is_regular_file(s.serverBinary)) {
        std::fprintf(stderr, "mergeshire-load-test: no server binary at %s (--server)\n", server.c_str());
        return 2;
    }
    // With a use for each racer nobody would have to be turned away, and the cap would go
    // untested. The racers cannot outnumber the players, hence the min: the default cap of 10
    // passes with 200 players (10 < 100) but is refused with --players 8 (10 >= 8). Without a
    // burst the cap does not matter.
    if (s.capPlayers > 0 && s.cap >= std::min(s.capPlayers, s.players)) {
        std::fprintf(stderr, "mergeshire-load-test: --cap must be below the players racing for it\n");
        return 2;
    }

    std::vector<Configuration> chosen;
    if (configs.empty()) configs = postgres.empty() ? "sqlite" : "sqlite,pg2,pg2-kill";
    std::stringstream list(configs);
    // Names must match exactly, with no spaces around the commas. An empty name between two commas
    // is refused as unknown, while one trailing comma adds nothing. A repeated name runs again.
    for (std::string c; std::getline(list, c, ',');) {
        if (c == "sqlite") {
            chosen.push_back({"SQLite x1", "sqlite-1", 1, "", false});
        } else if (c == "pg1" || c == "pg2" || c == "pg2-kill") {
            if (postgres.empty()) {
                std::fprintf(stderr, "mergeshire-load-test: %s needs --postgres or $MERGESHIRE_TEST_PG_URL\n",
                             c.c_str());
                return 2;
            }
            if (c == "pg1") {
                chosen.push_back({"PostgreSQL x1", "postgresql-1", 1, postgres, false});
                continue;
            }
            const bool kill = c == "pg2-kill";
            chosen.push_back({kill ? "PostgreSQL x2, one killed mid-load" : "PostgreSQL x2",
                              kill ? "postgresql-2-kill" : "postgresql-2", 2, postgres, kill});
        } else {
            std::fprintf(stderr, "mergeshire-load-test: unknown configuration '%s' (sqlite, pg1, pg2, pg2-kill)\n",
                         c.c_str());
            return 2;
        }
    }

    // Remembered before `workDir` is filled in, because only a folder made here may be deleted at
    // the end; one given with --work-dir is left alone.
    const bool ownWorkDir = workDir.empty();
    if (ownWorkDir) {
        std::string pattern = (std::filesystem::temp_directory_path() / "mergeshire-load-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, and
        // `pattern` holds the real path afterwards.
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "mergeshire-load-test: cannot make a temporary folder\n");
            return 2;
        }
        workDir = pattern;
    }
    s.workDir = workDir;

    std::vector<RunResult> results;
    bool failed = false, setupFailed = false;
    for (const auto& c : chosen) {
        std::printf("running %s with %d players for %d s …\n", c.name.c_str(), s.players, seconds);
        // Without the flush a piped or redirected stdout would hold this line back in its buffer
        // while the load runs.
        std::fflush(stdout);
        results.push_back(LoadRun(s, c).Run());
        PrintFigures(results.back());
        std::fflush(stdout);
        // Both flags stay set once raised, so a later good configuration does not hide an earlier
        // bad one, and the remaining configurations still run.
        failed = failed || !results.back().failures.empty();
        setupFailed = setupFailed || results.back().setupFailed;
    }

    // Two instances over PostgreSQL against one over SQLite, from this same run.
    const RunResult* sqlite = nullptr;
    const RunResult* pg = nullptr;
    // The pointers are taken only now that `results` has stopped growing, since a push_back could
    // move its elements. The slug match leaves out postgresql-1 and the run with a killed
    // instance; if a configuration was listed twice, its last run is compared.
    for (const auto& r : results) {
        if (r.configuration.slug == "sqlite-1") sqlite = &r;
        if (r.configuration.slug == "postgresql-2") pg = &r;
    }
    // The comparison is left out unless both configurations ran and both have a load phase to
    // divide by.
    if (sqlite && pg && sqlite->seconds > 0 && pg->seconds > 0) {
        const auto a = sqlite->stats.Total();
        const auto b = pg->stats.Total();
        const double rpsA = static_cast<double>(a.answered) / sqlite->seconds;
        const double rpsB = static_cast<double>(b.answered) / pg->seconds;
        // PostgreSQL is the numerator throughout: 900 requests per second against 1200 gives 0.75.
        // Above 1 is better for the rate but worse for the latencies. A zero divisor gives 0.
        auto ratio = [](double x, double y) { return y > 0 ? x / y : 0.0; };
        std::printf("\nPostgreSQL x2 / SQLite x1: requests per second %.2f, p50 %.2f, p99 %.2f\n", ratio(rpsB, rpsA),
                    ratio(b.PercentileMs(50), a.PercentileMs(50)), ratio(b.PercentileMs(99), a.PercentileMs(99)));
    }

    if (failed) {
        std::printf("\nmergeshire-load-test: checks failed; servers' logs kept in %s\n", workDir.c_str());
    } else if (ownWorkDir && !keep) {
        // With an error_code remove_all does not throw on a file it cannot delete, so a failed
        // clean-up leaves the exit code as it is.
        std::error_code ec;
        std::filesystem::remove_all(workDir, ec);
    }
    // A setup failure outranks a failed check when both occurred.
    return setupFailed ? 2 : failed ? 1 : 0;
}
