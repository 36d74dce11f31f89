#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "game/sdk/sdk_service_contracts.h"

namespace game {

// The one place the game finds the host-backed services. Until the start-up module registers
// the real ones, stand-bys answer as a host that is not there: not ready, nothing to sell,
// nothing to redeem. Main thread only.
class SdkServices {
public:
    static ISdkReadiness& Readiness() { return *readiness_; }
    static IStoreCatalog& Store() { return *store_; }
    static IPurchaseEntry& Purchases() { return *purchases_; }
    static IRedeemEntry& Redeem() { return *redeem_; }
    static ISdkTipSink& Tips() { return *tips_; }
    static bool IsRegistered() { return registered_; }
    static inline engine::Event<> Registered;

    // Only the first call counts; a later one is logged and ignored. The four services are
    // required (std::invalid_argument naming the missing one); a null `tips` keeps the current
    // tip sink.
    static void Register(std::shared_ptr<ISdkReadiness> readiness, std::shared_ptr<IStoreCatalog> store,
                         std::shared_ptr<IPurchaseEntry> purchases, std::shared_ptr<IRedeemEntry> redeem,
                         std::shared_ptr<ISdkTipSink> tips);

    // How the stand-by tip sink shows a toast (message, seconds). The composition root points it
    // at the system message; unset, tips go to the development log only.
    static inline std::function<void(const std::string&, float)> TipDisplay;
    static constexpr float TipSeconds = 2.5f;

    // Back to the stand-bys, unregistered, with no subscribers.
    static void ResetForTests();

private:
    static std::shared_ptr<ISdkReadiness> readiness_;
    static std::shared_ptr<IStoreCatalog> store_;
    static std::shared_ptr<IPurchaseEntry> purchases_;
    static std::shared_ptr<IRedeemEntry> redeem_;
    static std::shared_ptr<ISdkTipSink> tips_;
    static inline bool registered_ = false;
};

// Everything process-wide the services, the diagnostics and the redaction hold, for tests.
void ResetSdkServicesForTests();

}  // namespace game
