#pragma once
// What one configuration's players saw, per endpoint: how many requests went out, how many got an
// answer, how many broke off without one (and on which instance), and the answered ones' times.
// Each player keeps its own and the run merges them at the end, so recording takes no lock.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tools::load_test {

struct EndpointFigures {
    uint64_t sent = 0;
    uint64_t answered = 0;         // any HTTP status
    uint64_t transportErrors = 0;  // no answer: refused, reset, timed out
    uint64_t serverErrors = 0;     // 5xx answers
    std::vector<uint32_t> micros;  // of the answered ones

    // Nearest-rank percentile of the answered requests' times in milliseconds; 0 with none.
    double PercentileMs(double p) const;
};

class LatencyStats {
public:
    // Before the request goes out, so a request that never comes back still counts as sent.
    void Sent(const std::string& endpoint) { ++endpoints_[endpoint].sent; }
    void Answered(const std::string& endpoint, int status, uint32_t micros);
    // `kind`: how it failed (httplib's name for it: Connection, Read, SSLConnection, …).
    void TransportError(const std::string& endpoint, int port, const std::string& kind);

    void Merge(const LatencyStats& other);
    // Sorts the samples once, before percentiles are read.
    void Finish();

    const std::map<std::string, EndpointFigures>& Endpoints() const { return endpoints_; }
    // Port → how they failed → how many.
    const std::map<int, std::map<std::string, uint64_t>>& TransportErrors() const { return errors_; }
    EndpointFigures Total() const;

private:
    std::map<std::string, EndpointFigures> endpoints_;
    std::map<int, std::map<std::string, uint64_t>> errors_;
};

}  // namespace tools::load_test
