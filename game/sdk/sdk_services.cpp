/*
 * Holds the process-wide service slots and fills them with stand-bys at static initialisation, so
 * the accessors can dereference without a null check. Register swaps in the real services once and
 * then raises Registered; ResetForTests puts the stand-bys back. A subscription made on a stand-by
 * is not carried over to its replacement, so listeners have to subscribe again after registration.
 */
#include "game/sdk/sdk_services.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_redact.h"

namespace game {

namespace {

class StandbyReadiness final : public ISdkReadiness {
public:
    SdkHostState State() const override { return SdkHostState::NotStarted; }
    bool IsReady() const override { return false; }
    bool CanPayments() const override { return false; }
    std::string UserId() const override { return {}; }
    // The handler is dropped and the token is empty: a stand-by's state never changes, so there is
    // nothing to report.
    engine::Subscription AddStateChanged(std::function<void(SdkHostState)>) override { return {}; }
    void RemoveStateChanged(engine::Subscription) override {}
};

class StandbyStore final : public IStoreCatalog {
public:
    std::shared_ptr<const StoreCatalogView> Current() const override { return StoreCatalogView::Unavailable(); }
    engine::Subscription AddChanged(std::function<void(std::shared_ptr<const StoreCatalogView>)>) override { return {}; }
    void RemoveChanged(engine::Subscription) override {}
    void NotifyOpened() override {}
    void NotifyClosed() override {}
    void NotifyForegroundResumed() override {}
};

class StandbyPurchases final : public IPurchaseEntry {
public:
    bool IsBusy() const override { return false; }
    engine::Subscription AddBusyChanged(std::function<void(bool)>) override { return {}; }
    void RemoveBusyChanged(engine::Subscription) override {}
    // The offer is not looked at, so even a null one gets NotReady and not InvalidOffer.
    PurchaseRequestResult TryPurchase(const StoreIapOffer*, std::string_view) override {
        return PurchaseRequestResult::NotReady;
    }
};

class StandbyRedeem final : public IRedeemEntry {
public:
    RedeemState State() const override { return RedeemState::Idle; }
    bool CanSubmit() const override { return false; }
    engine::Subscription AddStateChanged(std::function<void(RedeemState)>) override { return {}; }
    void RemoveStateChanged(engine::Subscription) override {}
    engine::Subscription AddFinished(std::function<void(const RedeemOutcome&)>) override { return {}; }
    void RemoveFinished(engine::Subscription) override {}
    engine::Subscription AddLateResolved(std::function<void(const RedeemOutcome&)>) override { return {}; }
    void RemoveLateResolved(engine::Subscription) override {}
    // The code is not examined: an empty one also gets RejectedNotReady, not RejectedEmpty.
    RedeemRequestResult Submit(const std::string&) override { return RedeemRequestResult::RejectedNotReady; }
};

class SystemMessageTips final : public ISdkTipSink {
public:
    void Show(const std::string& englishMessage) override {
        if (englishMessage.empty()) return;
        // TipDisplay is read on each call, so it may be set after this sink was created and takes
        // effect from the next tip.
        if (SdkServices::TipDisplay) SdkServices::TipDisplay(englishMessage, SdkServices::TipSeconds);
        else engine::LogManager::Log("[SdkServices] tip: " + englishMessage, engine::LogCategory::Services);
    }
};

}  // namespace

const std::shared_ptr<const StoreCatalogView>& StoreCatalogView::Unavailable() {
    // Built on first use and kept until the process ends, so the returned reference stays valid
    // and each caller gets the same object.
    static const std::shared_ptr<const StoreCatalogView> view = std::make_shared<const StoreCatalogView>();
    return view;
}

// These five are built at run time, so another source file's static initialiser must not use the
// accessors: the order between files is unspecified and a slot could still be null.
std::shared_ptr<ISdkReadiness> SdkServices::readiness_ = std::make_shared<StandbyReadiness>();
std::shared_ptr<IStoreCatalog> SdkServices::store_ = std::make_shared<StandbyStore>();
std::shared_ptr<IPurchaseEntry> SdkServices::purchases_ = std::make_shared<StandbyPurchases>();
std::shared_ptr<IRedeemEntry> SdkServices::redeem_ = std::make_shared<StandbyRedeem>();
std::shared_ptr<ISdkTipSink> SdkServices::tips_ = std::make_shared<SystemMessageTips>();

void SdkServices::Register(std::shared_ptr<ISdkReadiness> readiness, std::shared_ptr<IStoreCatalog> store,
                           std::shared_ptr<IPurchaseEntry> purchases, std::shared_ptr<IRedeemEntry> redeem,
                           std::shared_ptr<ISdkTipSink> tips) {
    // Tested before the arguments, so a repeated call with a null service logs a warning and does
    // not throw.
    if (registered_) {
        engine::PlatformLog::Warning("[SdkServices] Register called twice; the first registration wins.");
        return;
    }
    // All four checks come before the first move. If only redeem is null, the call throws with
    // every slot still holding its stand-by and registered_ false, so a corrected call can follow.
    if (!readiness) throw std::invalid_argument("readinessImpl");
    if (!store) throw std::invalid_argument("storeImpl");
    if (!purchases) throw std::invalid_argument("purchasesImpl");
    if (!redeem) throw std::invalid_argument("redeemImpl");
    readiness_ = std::move(readiness);
    store_ = std::move(store);
    purchases_ = std::move(purchases);
    redeem_ = std::move(redeem);
    if (tips) tips_ = std::move(tips);
    registered_ = true;
    // Raised last, so a handler that reads the services or IsRegistered already sees the new ones.
    Registered.Invoke();
}

void SdkServices::ResetForTests() {
    // Replacing a slot can destroy the old service, so references taken from the accessors earlier
    // must not be used afterwards.
    readiness_ = std::make_shared<StandbyReadiness>();
    store_ = std::make_shared<StandbyStore>();
    purchases_ = std::make_shared<StandbyPurchases>();
    redeem_ = std::make_shared<StandbyRedeem>();
    tips_ = std::make_shared<SystemMessageTips>();
    registered_ = false;
    Registered.Clear();
    TipDisplay = nullptr;
}

void ResetSdkServicesForTests() {
    SdkServices::ResetForTests();
    SdkDiagnostics::ResetForTests();
    SdkRedact::ResetForTests();
}

}  // namespace game
