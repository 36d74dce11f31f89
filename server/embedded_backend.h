#pragma once
// The backend run inside the game process: what the desktop host starts when no standalone
// backend is configured. The same server and storage as mergeshire-server, on a free loopback port.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace server {

class BackendServer;
class Storage;

struct EmbeddedBackendStart {
    bool ok = false;
    int port = 0;
    std::filesystem::path certPath;  // the certificate to trust (as the only CA) for this backend
    std::string error;               // why it did not start, for the log and the player's error text
};

class EmbeddedBackend {
public:
    EmbeddedBackend();
    ~EmbeddedBackend();
    EmbeddedBackend(const EmbeddedBackend&) = delete;
    EmbeddedBackend& operator=(const EmbeddedBackend&) = delete;

    // `folder` is <data>/backend: opens or migrates backend.sqlite there, seeds a fresh one, makes
    // the certificate if needed and serves on 127.0.0.1 on a free port. `signingKey` is
    // DeriveSigningKey of the app's credential. `clock` (Unix seconds) is for tests.
    EmbeddedBackendStart Start(const std::filesystem::path& folder, const std::string& appId,
                               const std::string& signingKey, std::function<int64_t()> clock = {});
    // Idempotent; joins the server's threads and closes the database.
    void Stop();
    bool Running() const;

private:
    std::shared_ptr<Storage> storage_;
    std::unique_ptr<BackendServer> server_;
};

}  // namespace server
