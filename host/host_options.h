#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/time.h"
#include "host/backend.h"
#include "host/embedded_backend_runner.h"
#include "host/host_prompt.h"
#include "host/host_scenario.h"

namespace host {

struct HostOptions {
    // The device's data folder: the session under host/, the embedded backend under backend/.
    std::filesystem::path dataDir;
    // "" runs the backend inside the game (unless the configuration names a standalone one).
    std::string backendUrl;
    // The CA file a standalone backend's certificate is checked against ("" = the system's).
    std::string backendCaFile;
    // How a restart ends the process. Default: flush the standard streams and _exit(code).
    std::function<void(int)> exitProcess;
    // Time of the debounce, the retries and the request stamps. Default: the system clock.
    std::shared_ptr<engine::Clock> clock;
    HostScenario scenario;
    // A purchase waits for the player on the payment sheet unless a scenario says otherwise (the
    // game's own host); off, purchases answer by themselves as the scenario's default says.
    bool paymentSheet = false;
    // Called from a host thread whenever the prompt changes; the game moves it to its thread.
    std::function<void(const HostPrompt&)> onPromptChanged;
    // Another backend instead of HTTPS (tests), or another way to run the embedded one.
    std::shared_ptr<Backend> backend;
    std::function<std::unique_ptr<EmbeddedBackendRunner>()> makeEmbeddedRunner;
    // Queued telemetry goes out this long after the first event, or at once when this many wait.
    double telemetryFlushSeconds = 10;
    size_t telemetryBatchSize = 50;
};

}  // namespace host
