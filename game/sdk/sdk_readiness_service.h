#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "game/sdk/sdk_service_contracts.h"

namespace game {

// Readiness as the rest of the game reads it: the host state machine's state and user, and
// whether the host can take payments now. Main thread only.
class SdkReadinessService final : public ISdkReadiness {
public:
    SdkReadinessService();
    ~SdkReadinessService() override;
    SdkReadinessService(const SdkReadinessService&) = delete;
    SdkReadinessService& operator=(const SdkReadinessService&) = delete;

    SdkHostState State() const override;
    bool IsReady() const override;
    bool CanPayments() const override;
    std::string UserId() const override;
    engine::Subscription AddStateChanged(std::function<void(SdkHostState)> handler) override;
    void RemoveStateChanged(engine::Subscription token) override;

private:
    uint64_t hostToken_ = 0;
    engine::Event<SdkHostState> changed_;
};

}  // namespace game
