/*
 * Sends one player's signed requests to the local instances and records how each try went. Call
 * signs the request, gets the connection for the current instance from Client, and returns on the
 * first HTTP answer, whatever its status. Only when no answer comes does it drop that connection,
 * move to the next instance and try again. The instance it ends on is kept for the next call.
 */
#include "tools/load_test/backend_client.h"

#include <thread>

namespace tools::load_test {

namespace {

int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The replace handler keeps a body with broken UTF-8 from throwing while an error is being
// described.
std::string Reply::Describe() const {
    if (status == 0) return "no answer from any instance";
    return "HTTP " + std::to_string(status) + " " + body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `ports` must not be empty, as the start is taken modulo its size: player 5 of three instances
// starts on index 2. The signer and the stats are held by reference and have to outlive the
// client.
BackendClient::BackendClient(std::vector<int> ports, size_t first, std::string certPath, const RequestSigner& signer,
                             LatencyStats& stats)
    : ports_(std::move(ports)), current_(first % ports_.size()), certPath_(std::move(certPath)), signer_(signer),
      stats_(stats) {
    clients_.resize(ports_.size());
}

httplib::SSLClient& BackendClient::Client(size_t instance) {
    auto& c = clients_[instance];
    if (!c) {
        c = std::make_unique<httplib::SSLClient>("127.0.0.1", ports_[instance]);
        c->set_ca_cert_path(certPath_.c_str());
        c->enable_server_certificate_verification(true);
        c->set_connection_timeout(5, 0);
        // Bounded, so a request a server swallowed shows up as an error instead of a hung player.
        c->set_read_timeout(ReadTimeoutSeconds, 0);
        c->set_write_timeout(ReadTimeoutSeconds, 0);
        c->set_keep_alive(false);
        c->set_tcp_nodelay(true);
    }
    return *c;
}

Reply BackendClient::Call(const std::string& endpoint, const std::string& method, const std::string& path,
                          const nlohmann::json& body, const std::string& token) {
    // The same text is signed and sent, so the two cannot differ; a null body is signed as an
    // empty string.
    const std::string text = body.is_null() ? std::string() : body.dump();
    Reply reply;
    for (int attempt = 0; attempt < MaxTries; ++attempt) {
        httplib::Headers headers;
        for (auto& [k, v] : signer_.Headers(method, path, text, UnixNow())) headers.emplace(k, v);
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::SSLClient& client = Client(current_);
        stats_.Sent(endpoint);
        // Times this try alone; earlier tries and the pauses between them are not in the sample.
        const auto start = std::chrono::steady_clock::now();
        httplib::Result r = method == "GET"      ? client.Get(path.c_str(), headers)
                            : method == "DELETE" ? client.Delete(path.c_str(), headers)
                            : method == "PUT"    ? client.Put(path.c_str(), headers, text, "application/json")
                                                 : client.Post(path.c_str(), headers, text, "application/json");
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                  start)
                                .count();
        if (r) {
            stats_.Answered(endpoint, r->status, static_cast<uint32_t>(std::min<int64_t>(micros, UINT32_MAX)));
            reply.status = r->status;
            // Parsing without exceptions: an answer that is not JSON gives a discarded value, for
            // which Ok is false and Code is empty.
            reply.body = nlohmann::json::parse(r->body, nullptr, false);
            return reply;
        }
        // Has to come before current_ moves on, or the failure would be booked on the wrong port.
        stats_.TransportError(endpoint, ports_[current_], httplib::to_string(r.error()));
        reply.resent = true;
        // A broken connection must not poison the next try; the next instance gets it.
        clients_[current_].reset();
        current_ = (current_ + 1) % ports_.size();
        // The pause grows by 20 ms a try: 20, 40, 60 and so on, 420 ms over six failed tries.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
    }
    reply.status = 0;
    return reply;
}

}  // namespace tools::load_test
