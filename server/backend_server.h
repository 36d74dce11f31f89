#pragma once
// The backend's HTTPS service: the routes of server/API.md over a Storage.
//
// Every request but the health check is signed with an app's signing key; the nonces seen are kept
// in the storage (so a restart does not reopen the replay window) and dropped once their
// timestamps could no longer pass the skew check. Account requests carry a session token, kept
// only as a hash. The clock is injectable so that stale timestamps and expiries are tested without
// waiting.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "server/storage.h"

namespace server {

struct BackendServerConfig {
    // App id → its signing key (DeriveSigningKey of the app's credential).
    std::map<std::string, std::string> signingKeys;
    std::filesystem::path certPath;  // PEM certificate chain
    std::filesystem::path keyPath;   // PEM private key
    // Unix seconds; the system clock when empty.
    std::function<int64_t()> clock;
    // Requests served at once (each connection holds one while it is open); 0: httplib's default,
    // one per core.
    int workerThreads = 0;
};

class BackendServer {
public:
    BackendServer(std::shared_ptr<Storage> storage, BackendServerConfig config);
    ~BackendServer();
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    // Listens on `bindAddress`:`port` (0: a free port) and serves on a thread of its own. False
    // with the reason in `error` when the certificate cannot be used or the port not bound.
    bool Start(const std::string& bindAddress, int port, std::string& error);
    // The bound port once started, else 0.
    int Port() const;
    // Stops listening, finishes the requests in flight and joins the threads. Idempotent.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
