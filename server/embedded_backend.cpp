#include "server/embedded_backend.h"

#include <chrono>
#include <exception>

#include "engine/core/log.h"
#include "server/backend_seed.h"
#include "server/backend_server.h"
#include "server/self_signed_certificate.h"
#include "server/sqlite_storage.h"

namespace server {

EmbeddedBackend::EmbeddedBackend() = default;

EmbeddedBackend::~EmbeddedBackend() { Stop(); }

EmbeddedBackendStart EmbeddedBackend::Start(const std::filesystem::path& folder, const std::string& appId,
                                            const std::string& signingKey, std::function<int64_t()> clock) {
    EmbeddedBackendStart result;
    if (server_) {
        result.error = "the embedded backend is already running";
        return result;
    }
    if (appId.empty() || signingKey.empty()) {
        result.error = "the embedded backend needs an app id and a signing key";
        return result;
    }
    try {
        const int64_t now =
            clock
                ? clock()
                : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();
        const CertificateFiles cert = SelfSignedCertificate::EnsureIn(folder);
        auto storage = std::make_shared<SqliteStorage>(folder / "backend.sqlite");
        BackendSeed::EnsureDefaults(*storage, now);

        BackendServerConfig config;
        config.signingKeys[appId] = signingKey;
        config.certPath = cert.certPath;
        config.keyPath = cert.keyPath;
        config.clock = std::move(clock);
        // One game's host on loopback: a few threads, not one per core inside the game's process.
        config.workerThreads = 4;
        auto server = std::make_unique<BackendServer>(storage, std::move(config));
        std::string error;
        if (!server->Start("127.0.0.1", 0, error)) {
            result.error = "embedded backend: " + error;
            return result;
        }
        result.ok = true;
        result.port = server->Port();
        result.certPath = cert.certPath;
        storage_ = std::move(storage);
        server_ = std::move(server);
    } catch (const std::exception& e) {
        result.error = std::string("embedded backend: ") + e.what();
    }
    if (!result.ok) engine::PlatformLog::Error("[backend] " + result.error);
    return result;
}

void EmbeddedBackend::Stop() {
    if (server_) server_->Stop();
    server_.reset();
    storage_.reset();
}

bool EmbeddedBackend::Running() const { return server_ != nullptr; }

}  // namespace server
