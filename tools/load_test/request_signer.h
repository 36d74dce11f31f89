#pragma once
// The backend's request signing as server/API.md lays it out, done from scratch here: the load
// test talks to the server over the wire like any other client and links none of its code, so a
// server that drifted from its own documented signing would fail this tool.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools::load_test {

class RequestSigner {
public:
    RequestSigner(std::string appId, std::string_view appSecret);

    // The four signing headers for one request at `nowUnix`, with a fresh nonce.
    std::vector<std::pair<std::string, std::string>> Headers(std::string_view method, std::string_view path,
                                                             std::string_view body, int64_t nowUnix) const;

    static std::string Sha256Hex(std::string_view data);
    // The first 8 hex digits of the SHA-256: how the server names a gift code's success key.
    static std::string Hash8(std::string_view data) { return Sha256Hex(data).substr(0, 8); }

private:
    std::string appId_;
    std::string signingKey_;
};

}  // namespace tools::load_test
