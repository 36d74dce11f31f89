#pragma once
#include <functional>
#include <string>

#include "engine/core/node.h"
#include "game/boot/loading_step.h"

namespace game {

// The connection probe: a HEAD request that must answer 200.
class NetworkConnection {
public:
    explicit NetworkConnection(std::string serverUrl, double timeoutSeconds = 5.0)
        : SERVER_URL(std::move(serverUrl)), timeoutSeconds_(timeoutSeconds) {}
    const std::string SERVER_URL;

    engine::Routine CheckConnection(std::function<void(bool)> onResult);

private:
    double timeoutSeconds_;
};

// The loading step that checks the connection before anything else loads.
class NetworkLoadingStep : public engine::Component, public ILoadingStep {
public:
    std::string CHECK_URL;  // from the settings

    NetworkLoadingStep();
    std::string LoadingMessage() const override { return "Checking connection.."; }
    std::string ErrorMessage() const override { return "Connection error"; }
    engine::Routine Execute(Initializer* initializer, std::function<void(bool)> onCompleted) override;
};

}  // namespace game
