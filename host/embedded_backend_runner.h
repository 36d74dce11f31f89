#pragma once
// Starts and stops the backend inside the game's process. The desktop host asks for one only
// when no standalone backend is configured; tests may hand it another.
#include <filesystem>
#include <memory>
#include <string>

namespace host {

struct EmbeddedBackendStart {
    bool ok = false;
    int port = 0;
    std::filesystem::path certPath;  // the certificate the host pins
    std::string error;
};

class EmbeddedBackendRunner {
public:
    virtual ~EmbeddedBackendRunner() = default;
    virtual EmbeddedBackendStart Start(const std::filesystem::path& folder, const std::string& appId,
                                       const std::string& signingKey) = 0;
    virtual void Stop() = 0;

    // The game backend of server/, on a free loopback port.
    static std::unique_ptr<EmbeddedBackendRunner> MakeDefault();
};

}  // namespace host
