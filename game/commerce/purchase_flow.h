#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "game/commerce/commerce_gate.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_service_contracts.h"

namespace game {

// Sells the catalogue's gem packs through the host's consumable purchase. What a purchase is to
// grant is on disk before the host is asked to take the payment; the verified result is checked
// against that record (purchase id, product, account) and paid once through the reward ledger.
// The host hears "handled" only once the gems and the ledger key are in the committed save (or
// the ledger proves an earlier payment), and "refused" only when the result can never be paid;
// anything that may work later leaves the transaction open for the host to send again.
//
// One purchase at a time; its busy state drives the store buttons. Results wait behind the
// commerce gate until the save is final for the session. Main thread only.
class PurchaseFlow final : public IPurchaseEntry {
public:
    static constexpr std::string_view DirectAuthorityMode = "DIRECT_GAMECENTER";
    // After the payment sheet closed, how long the attempt waits for a result of its own before
    // the store is given back ("Payment Error"); a result that comes later is paid silently from
    // the record, which stays.
    static constexpr double ResultOverdueSeconds = 30;

    // `paymentModeIsVerifyPurchase`: the host configuration sells through verified purchases;
    // in any other mode the game has no way to pay a result and sells nothing.
    explicit PurchaseFlow(bool paymentModeIsVerifyPurchase);
    ~PurchaseFlow() override;
    PurchaseFlow(const PurchaseFlow&) = delete;
    PurchaseFlow& operator=(const PurchaseFlow&) = delete;

    // Back to idle and subscribed once to the host's events (again after a host restart, which
    // drops every event subscriber).
    void Attach();
    void Detach();
    void ResetSession();

    bool IsBusy() const override { return busy_; }
    engine::Subscription AddBusyChanged(std::function<void(bool)> handler) override;
    void RemoveBusyChanged(engine::Subscription token) override;
    PurchaseRequestResult TryPurchase(const StoreIapOffer* offer, std::string_view source = "store") override;

    // Drops records whose result never came within RetentionDays; once per start, host ready.
    void PurgeStaleSnapshots();

    CommerceGate& Gate() { return gate_; }
    const std::string& ActiveProductId() const { return activeProductId_; }
    const std::string& ActiveClientPurchaseId() const { return activeClientPurchaseId_; }
    const std::string& ActiveTransactionKey() const { return activeTransactionKey_; }
    // A delivery whose rollback could not be verified stops every later one in this run.
    bool IsHalted() const { return halted_; }

private:
    using Payload = nlohmann::ordered_json;

    void OnHostEvent(const std::string& event, const Payload& payload);
    void OnVerified(const Payload& payload);
    bool BelongsToActiveAttempt(const Payload& payload) const;
    void ReturnToIdle();
    void SetBusy(bool busy);
    void RemoveRecord(const std::string& clientPurchaseId);
    // Restores `snapshot` and commits it again: hands a record back when the host would not start.
    void HandBack(const std::string& snapshot);
    PurchaseRequestResult Reject(PurchaseRequestResult result, std::string_view reason);
    void WatchForOverdueResult();
    static engine::Routine OverdueWatch(std::weak_ptr<bool> alive, PurchaseFlow* flow, std::string clientPurchaseId);

    bool verifyPurchaseMode_ = false;
    bool busy_ = false;
    bool halted_ = false;
    std::string activeProductId_;
    std::string activeClientPurchaseId_;
    std::string activeTransactionKey_;
    engine::Event<bool> busyChanged_;
    SdkHost::Token eventToken_ = 0;
    SdkHost::Token stateToken_ = 0;
    CommerceGate gate_;
    engine::RoutineHandle overdue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
