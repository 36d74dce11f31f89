#pragma once
// One simulated player's connection to the backend: every request signed, over a fresh TLS
// connection each time (as the desktop host does), trusting only the instances' certificate.
//
// When an instance gives no answer at all (refused, reset, timed out) the request is signed
// again and sent to the next instance, a few times at most; the reply says so, because an answer
// that was lost may still have been committed, and the player has to find out which.
#include <httplib.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/load_test/latency_stats.h"
#include "tools/load_test/request_signer.h"

namespace tools::load_test {

struct Reply {
    int status = 0;  // 0: no instance answered
    nlohmann::json body;
    // An earlier try of this request got no answer: it may have reached the database.
    bool resent = false;

    bool Ok() const { return status == 200 && body.is_object() && body.value("ok", false); }
    std::string Code() const { return body.is_object() ? body.value("errorCode", std::string()) : std::string(); }
    std::string Describe() const;
};

class BackendClient {
public:
    // `ports` are the instances on 127.0.0.1; the player starts on `first` and stays on the one
    // that last answered.
    BackendClient(std::vector<int> ports, size_t first, std::string certPath, const RequestSigner& signer,
                  LatencyStats& stats);

    // `endpoint` names the request in the figures. GET and DELETE send no body.
    Reply Call(const std::string& endpoint, const std::string& method, const std::string& path,
               const nlohmann::json& body = nullptr, const std::string& token = "");

    static constexpr int MaxTries = 6;
    static constexpr int ReadTimeoutSeconds = 15;

private:
    httplib::SSLClient& Client(size_t instance);

    std::vector<int> ports_;
    size_t current_;
    std::string certPath_;
    const RequestSigner& signer_;
    LatencyStats& stats_;
    std::vector<std::unique_ptr<httplib::SSLClient>> clients_;
};

}  // namespace tools::load_test
