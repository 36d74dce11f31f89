/*
 * Turns simulator results into fixed-width text tables and hands them back as one string; the
 * caller prints it. A single run becomes a row per zone, a row per level, a total and a closing
 * sentence. Several runs are first gathered into lists of samples, one list per zone, level or
 * figure, and each list is then reduced to its lowest, middle and highest value. Nothing is kept
 * between calls.
 */
#include "tools/economy_sim/sim_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace tools {

namespace {

// The widths here and in Row have to stay the same, or the headings drift off their columns. A
// name longer than 22 characters is not cut; it pushes the rest of its row to the right.
std::string Header(const char* first) {
    return fmt::format("{:<22} {:>8} {:>8} {:>8} {:>8} {:>8} {:>8} {:>7} {:>7} {:>6}\n", first, "actions", "play",
                       "waiting", "coins+", "coins-", "energy", "orders", "builds", "stuck");
}

std::string Row(const std::string& name, const PhaseStats& s) {
    return fmt::format("{:<22} {:>8} {:>8} {:>8} {:>8} {:>8} {:>8} {:>7} {:>7} {:>6}\n", name, s.actions,
                       SimReport::Clock(s.playSeconds), SimReport::Clock(s.waitSeconds), s.coinsEarned, s.coinsSpent,
                       s.energySpent, s.ordersGiven, s.upgradesBought, s.stuck);
}

// The order of the tests decides what is told: a start error comes before everything, and a
// finished run never reports a dead end.
std::string Ending(const SimResult& run) {
    if (!run.error.empty()) return "did not start: " + run.error;
    if (run.finished) return "finished the last zone at " + SimReport::Clock(run.total.Seconds());
    if (!run.deadEnd.empty()) return "dead end: " + run.deadEnd;
    return "unfinished after " + std::to_string(run.total.actions) + " actions (zone " + run.lastZone + ", level " +
           std::to_string(run.lastLevel) + ")";
}

struct Spread3 {
    double low = 0, median = 0, high = 0;
    size_t count = 0;
};

// Takes its own copy because it sorts. With an even count the median is the upper of the two
// middle values: of four samples it is the third. An empty list keeps count 0, which SpreadRow
// shows as dashes.
Spread3 Of(std::vector<double> values) {
    Spread3 s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.low = values.front();
    s.high = values.back();
    s.median = values[values.size() / 2];
    return s;
}

// The last column is how many runs have a sample: "3/5" means two runs never got there, and the
// times are those of the other three.
std::string SpreadRow(const std::string& name, const Spread3& s, size_t runs) {
    if (s.count == 0)
        return fmt::format("{:<22} {:>8} {:>8} {:>8} {:>8}\n", name, "-", "-", "-", fmt::format("0/{}", runs));
    return fmt::format("{:<22} {:>8} {:>8} {:>8} {:>8}\n", name, SimReport::Clock(s.low), SimReport::Clock(s.median),
                       SimReport::Clock(s.high), fmt::format("{}/{}", s.count, runs));
}

}  // namespace

std::string SimReport::Clock(double seconds) {
    // Rounded to whole minutes before the split, so the minutes part never reads 60: 3,590 seconds
    // are 59.8 minutes, rounded to 60 and shown as "1:00".
    const auto minutes = static_cast<long long>(std::llround(seconds / 60.0));
    return fmt::format("{}:{:02}", minutes / 60, minutes % 60);
}

std::string SimReport::OneRun(const SimResult& run) {
    std::string out = fmt::format("seed {}\n", run.seed);
    out += Header("zone");
    for (const auto& [zone, stats] : run.zones) {
        // A zone without an entry time shows as "0:00", while a level without one shows "?".
        double at = 0;
        for (const auto& [id, t] : run.zoneEnteredAt)
            if (id == zone) at = t;
        out += Row(fmt::format("{} @{}", zone, Clock(at)), stats);
    }
    out += Header("level");
    for (const auto& [level, stats] : run.levels) {
        auto at = run.levelReachedAt.find(level);
        out += Row(fmt::format("{} @{}", level, at == run.levelReachedAt.end() ? std::string("?") : Clock(at->second)),
                   stats);
    }
    out += Row("total", run.total);
    out += Ending(run) + "\n";
    return out;
}

std::string SimReport::Spread(const std::vector<SimResult>& runs) {
    std::vector<std::string> zoneOrder;
    std::map<std::string, std::vector<double>> zoneTimes;
    std::map<int32_t, std::vector<double>> levelTimes;
    std::vector<double> finishTimes, actions, waits, stuck;
    for (const auto& run : runs) {
        for (const auto& [zone, t] : run.zoneEnteredAt) {
            // Zones are listed in the order first met, since the map would sort them by name. The
            // test has to come before the next line, which creates the key.
            if (!zoneTimes.count(zone)) zoneOrder.push_back(zone);
            zoneTimes[zone].push_back(t);
        }
        for (const auto& [level, t] : run.levelReachedAt) levelTimes[level].push_back(t);
        // Only finished runs give a sample, so the count in the "last zone done" row is the number
        // of runs that finished.
        if (run.finished) finishTimes.push_back(run.total.Seconds());
        actions.push_back(static_cast<double>(run.total.actions));
        waits.push_back(run.total.waitSeconds);
        stuck.push_back(static_cast<double>(run.total.stuck));
    }
    std::string out = fmt::format("{} runs, simulated time (h:mm) from a fresh game\n", runs.size());
    out += fmt::format("{:<22} {:>8} {:>8} {:>8} {:>8}\n", "reached", "fastest", "median", "slowest", "runs");
    for (const auto& zone : zoneOrder) out += SpreadRow("zone " + zone, Of(zoneTimes[zone]), runs.size());
    for (const auto& [level, times] : levelTimes)
        out += SpreadRow(fmt::format("level {}", level), Of(times), runs.size());
    out += SpreadRow("last zone done", Of(finishTimes), runs.size());
    out += SpreadRow("waiting (total)", Of(waits), runs.size());
    const Spread3 a = Of(actions), s = Of(stuck);
    out += fmt::format("{:<22} {:>8} {:>8} {:>8}\n", "actions", a.low, a.median, a.high);
    out += fmt::format("{:<22} {:>8} {:>8} {:>8}\n", "times stuck", s.low, s.median, s.high);
    for (const auto& run : runs)
        if (!run.finished) out += fmt::format("seed {}: {}\n", run.seed, Ending(run));
    return out;
}

}  // namespace tools
