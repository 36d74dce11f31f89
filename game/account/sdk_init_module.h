#pragma once
// The start-up module that brings the host up. It runs right after the save controller's module
// and before every module that reads save objects: while it waits, the host may still replace the
// whole save with the player's cloud copy, or the save may turn out to belong to another account
// and be moved aside. The modules after it start on the save that is final for this session.
//
//   configuration → initialize → built-in screens → services → bootstrap → ready and first sync
//   → the save's owner → carried-over records → (once the currencies exist) purge, receipts,
//   the commerce gates
//
// Every failure leaves the player on the loading screen with its "Retry Button"; nothing is
// retried without the player.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/routine.h"
#include "game/core/init_module.h"

namespace game {

class PurchaseFlow;
class RedeemFlow;
class SdkStoreCatalog;
class SdkConfig;
class SdkSnapshotSource;

class SdkInitModule final : public InitModule {
public:
    static constexpr const char* Name = "PellumSDK";

    // Content the snapshot source judges progress against (the zone list and the energy cap).
    std::string levelDatabaseFile;
    std::string energyDataFile;
    std::string currenciesFile;

    std::string ModuleName() const override { return Name; }
    engine::Routine InitAsync(engine::Node* owner) override;

    // The retry prompt's button, and automation, ask for another attempt.
    static void RequestRetry() { retryRequested_ = true; }
    static bool RetryRequested() { return retryRequested_; }
    // Whether the routine waits on the player's retry.
    static bool WaitingForRetry() { return waitingForRetry_; }

    // The services wired at the first start of the process, typed for what start-up asks of them.
    struct Services {
        std::shared_ptr<SdkStoreCatalog> store;
        std::shared_ptr<PurchaseFlow> purchases;
        std::shared_ptr<RedeemFlow> redeem;
    };
    static const Services& Wired() { return services_; }

    static void ResetForTests();

private:
    struct SnapshotContent;
    static void WireOrReattach(const SdkConfig& config);
    std::shared_ptr<SdkSnapshotSource> MakeSnapshotSource() const;
    static engine::Routine WaitForRetry(std::string_view message);
    static void ShowRetryPrompt(std::string_view message);
    static void HideRetryPrompt();
    // After the handover: the commerce tail that needs the currencies (they start after this
    // module), run once they exist.
    static engine::Routine FinishCommerceWhenEconomyReady(int32_t generation);

    static inline bool retryRequested_ = false;
    static inline bool waitingForRetry_ = false;
    static inline Services services_;
    static inline std::shared_ptr<SnapshotContent> content_;
};

void RegisterSdkInitModule();

}  // namespace game
