#pragma once
// The simulator's tables as the command prints them (and the README shows them).
#include <string>
#include <vector>

#include "tools/economy_sim/economy_sim.h"

namespace tools {

class SimReport {
public:
    // One run: a row per zone and a row per level, then how it ended.
    static std::string OneRun(const SimResult& run);
    // Several seeds: when each zone and level is reached (fastest, median, slowest), the totals,
    // and every run that did not finish.
    static std::string Spread(const std::vector<SimResult>& runs);
    // Simulated seconds as "h:mm".
    static std::string Clock(double seconds);
};

}  // namespace tools
