#pragma once
// The backend over HTTPS. The server's certificate is checked against one pinned CA file (the
// embedded server's own certificate, or the one given for a standalone server): a loopback port
// that answers with any other certificate is not our backend. Only the signing key derived from
// the app's credential is kept, never the credential.
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/time.h"
#include "host/backend.h"

namespace httplib {
class SSLClient;
}

namespace host {

class HttpsBackend final : public Backend {
public:
    static constexpr int ConnectTimeoutSeconds = 3;
    static constexpr int ReadTimeoutSeconds = 10;

    // `baseUrl` is "https://HOST[:PORT]"; `caFile` empty trusts the system's certificate store.
    HttpsBackend(std::string baseUrl, std::string caFile, std::string appId, std::string signingKey,
                 std::shared_ptr<engine::Clock> clock);
    ~HttpsBackend() override;

    // False (with `error`) when the address is not an https address this client can reach.
    static bool ParseUrl(const std::string& url, std::string& hostName, int& port, std::string& error);
    // "METHOD PATH" for a log line, with a transaction key in the path as its hash.
    static std::string LoggedRoute(const std::string& method, const std::string& path);

protected:
    BackendResult Send(const std::string& method, const std::string& path, const nlohmann::json& body,
                       const std::string& bearer) override;

private:
    const std::string baseUrl_;
    const std::string caFile_;
    const std::string appId_;
    const std::string signingKey_;
    const std::shared_ptr<engine::Clock> clock_;
    std::string hostName_;
    int port_ = 443;
    std::string urlError_;
    std::mutex mutex_;  // one request at a time over the kept connection
    std::unique_ptr<httplib::SSLClient> client_;
};

}  // namespace host
