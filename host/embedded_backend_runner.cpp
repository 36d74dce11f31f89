/*
 * Adapts the server's embedded backend to the host's runner interface: start and stop pass
 * straight through, and the start outcome is copied field by field into the host's own struct, so
 * callers need no server header.
 */
#include "host/embedded_backend_runner.h"

#include "server/embedded_backend.h"

namespace host {

namespace {

class ServerRunner final : public EmbeddedBackendRunner {
public:
    EmbeddedBackendStart Start(const std::filesystem::path& folder, const std::string& appId,
                               const std::string& signingKey) override {
        const auto started = backend_.Start(folder, appId, signingKey);
        return {started.ok, started.port, started.certPath, started.error};
    }
    void Stop() override { backend_.Stop(); }

private:
    server::EmbeddedBackend backend_;
};

}  // namespace

std::unique_ptr<EmbeddedBackendRunner> EmbeddedBackendRunner::MakeDefault() { return std::make_unique<ServerRunner>(); }

}  // namespace host
