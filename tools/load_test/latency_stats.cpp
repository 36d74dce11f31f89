/*
 * Collects request counts and answer times per endpoint, and joins the figures of several players
 * into one set. Percentiles are read by position, so the samples must be sorted first: call Finish
 * after the last Merge. Total sorts its own copy.
 */
#include "tools/load_test/latency_stats.h"

#include <algorithm>
#include <cmath>

namespace tools::load_test {

// With 10 samples, p = 95 gives rank 10 and so index 9, and p = 50 gives rank 5, index 4. A rank
// of 0 is taken as the first sample.
double EndpointFigures::PercentileMs(double p) const {
    if (micros.empty()) return 0.0;
    const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(micros.size())));
    const size_t index = std::min(micros.size() - 1, rank == 0 ? 0 : rank - 1);
    return micros[index] / 1000.0;
}

void LatencyStats::Answered(const std::string& endpoint, int status, uint32_t micros) {
    EndpointFigures& f = endpoints_[endpoint];
    ++f.answered;
    // A 4xx is an ordinary answer here, not an error.
    if (status >= 500) ++f.serverErrors;
    f.micros.push_back(micros);
}

void LatencyStats::TransportError(const std::string& endpoint, int port, const std::string& kind) {
    ++endpoints_[endpoint].transportErrors;
    ++errors_[port][kind];
}

void LatencyStats::Merge(const LatencyStats& other) {
    for (const auto& [name, f] : other.endpoints_) {
        EndpointFigures& mine = endpoints_[name];
        mine.sent += f.sent;
        mine.answered += f.answered;
        mine.transportErrors += f.transportErrors;
        mine.serverErrors += f.serverErrors;
        // Appending leaves the samples unsorted, even when both sides were sorted before.
        mine.micros.insert(mine.micros.end(), f.micros.begin(), f.micros.end());
    }
    for (const auto& [port, kinds] : other.errors_) {
        for (const auto& [kind, n] : kinds) errors_[port][kind] += n;
    }
}

void LatencyStats::Finish() {
    for (auto& [name, f] : endpoints_) std::sort(f.micros.begin(), f.micros.end());
}

EndpointFigures LatencyStats::Total() const {
    EndpointFigures total;
    for (const auto& [name, f] : endpoints_) {
        total.sent += f.sent;
        total.answered += f.answered;
        total.transportErrors += f.transportErrors;
        total.serverErrors += f.serverErrors;
        total.micros.insert(total.micros.end(), f.micros.begin(), f.micros.end());
    }
    std::sort(total.micros.begin(), total.micros.end());
    return total;
}

}  // namespace tools::load_test
