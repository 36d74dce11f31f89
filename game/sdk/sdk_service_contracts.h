/*
 * Declares the interfaces and plain value types through which game code talks to readiness, cloud
 * snapshots, tips, the store, purchases and gift codes. Callers ask for current state directly and
 * learn of changes through paired Add and Remove calls, joined by the subscription token that Add
 * returns. Purchase and redeem requests answer at once with a result enum. A gift code's outcome
 * reaches handlers separately as a RedeemOutcome.
 */
#pragma once
// What the rest of the game asks of the host-backed services, through SdkServices. The commerce
// flows implement these; until they are registered, stand-bys answer "not ready".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "game/sdk/sdk_host_state.h"

namespace game {

class ISdkReadiness {
public:
    virtual ~ISdkReadiness() = default;
    virtual SdkHostState State() const = 0;
    virtual bool IsReady() const = 0;
    virtual bool CanPayments() const = 0;
    virtual std::string UserId() const = 0;
    // The caller has to keep the returned token, because RemoveStateChanged takes the token and
    // not the handler. The other Add and Remove pairs below work the same way.
    virtual engine::Subscription AddStateChanged(std::function<void(SdkHostState)> handler) = 0;
    virtual void RemoveStateChanged(engine::Subscription token) = 0;
};

// The save's side of the cloud copy: what the host's snapshot questions are answered with. Every
// failure is an exception whose message the host receives.
class ISdkSnapshotSource {
public:
    virtual ~ISdkSnapshotSource() = default;
    virtual std::string BuildSnapshot() = 0;
    // Returns nothing, so an exception is the one way an implementation can report that the data
    // was not applied.
    virtual void ApplySnapshot(const std::string& dataJson) = 0;
    virtual std::string MigrateSnapshot(const std::string& dataJson) = 0;
    virtual bool HasPersistableData(const std::string& dataJson) = 0;
};

class ISdkTipSink {
public:
    virtual ~ISdkTipSink() = default;
    virtual void Show(const std::string& englishMessage) = 0;
};

// --- store catalogue ---

enum class StoreCatalogStatus : int32_t { Unavailable = 0, Empty = 1, Ready = 2 };

// Both prices are text, so comparing them as strings does not order them by value: "10.00" sorts
// before "9.99".
struct StoreIapOffer {
    std::string ProductId;
    std::string PriceUsd;
    std::string DisplayPrice;
    int32_t RewardItemId = 0;
    int32_t RewardAmount = 0;
    std::string Badge;
    int32_t SortOrder = 0;
    std::string RewardIconKey;
    int32_t Revision = 0;
};

// A default-built view is a complete "no catalogue" answer: status Unavailable, revision 0 and no
// offers. HasOffers looks at the list alone and never at Status, so whoever fills a view has to
// keep the two in agreement.
struct StoreCatalogView {
    StoreCatalogStatus Status = StoreCatalogStatus::Unavailable;
    int32_t Revision = 0;
    std::vector<StoreIapOffer> Offers;
    bool HasOffers() const { return !Offers.empty(); }

    // The one view every "no catalogue" answer shares.
    static const std::shared_ptr<const StoreCatalogView>& Unavailable();
};

class IStoreCatalog {
public:
    virtual ~IStoreCatalog() = default;
    // The view is shared and const: a caller that keeps the pointer keeps its offers alive even
    // after the catalogue moves on to another view.
    virtual std::shared_ptr<const StoreCatalogView> Current() const = 0;
    virtual engine::Subscription AddChanged(std::function<void(std::shared_ptr<const StoreCatalogView>)> handler) = 0;
    virtual void RemoveChanged(engine::Subscription token) = 0;
    virtual void NotifyOpened() = 0;
    virtual void NotifyClosed() = 0;
    virtual void NotifyForegroundResumed() = 0;
};

// --- purchases ---

enum class PurchaseRequestResult : int32_t {
    Started = 0,
    NotReady = 1,
    PaymentsUnavailable = 2,
    Busy = 3,
    InvalidOffer = 4,
    PersistFailed = 5,
};

class IPurchaseEntry {
public:
    virtual ~IPurchaseEntry() = default;
    virtual bool IsBusy() const = 0;
    virtual engine::Subscription AddBusyChanged(std::function<void(bool)> handler) = 0;
    virtual void RemoveBusyChanged(engine::Subscription token) = 0;
    // `offer` may be missing (null).
    virtual PurchaseRequestResult TryPurchase(const StoreIapOffer* offer, std::string_view source = "store") = 0;
};

// --- gift codes ---

enum class RedeemState : int32_t { Idle = 0, Submitting = 1, WaitingResult = 2, Delivering = 3, Finished = 4, TimedOut = 5 };

enum class RedeemFailure : int32_t {
    None = 0,
    EmptyInput = 1,
    TooLong = 2,
    Busy = 3,
    NotReady = 4,
    Network = 5,
    InvalidCode = 6,
    AlreadyUsed = 7,
    Expired = 8,
    EventClosed = 9,
    SessionExpired = 10,
    ServiceUnavailable = 11,
    RewardInvalid = 12,
    DeliveryPending = 13,
    Unknown = 14,
};

enum class RedeemOutcomeKind : int32_t { Success = 0, Failure = 1, TimedOut = 2, LateSuccess = 3, LateFailure = 4 };

enum class RedeemRequestResult : int32_t {
    Accepted = 0,
    RejectedEmpty = 1,
    RejectedTooLong = 2,
    RejectedNotReady = 3,
    RejectedBusy = 4,
};

struct RedeemRewardLine {
    int32_t ItemId = 0;
    int32_t Amount = 0;
};

// A default-built outcome pairs Kind Failure with the reason None, so None alone does not mean
// success; ask IsSuccess, which reads only Kind.
struct RedeemOutcome {
    RedeemOutcomeKind Kind = RedeemOutcomeKind::Failure;
    RedeemFailure Failure = RedeemFailure::None;
    std::string Message;
    std::string TransactionKey;
    std::vector<RedeemRewardLine> Rewards;
    // A late success counts as well, so code that tests for Success alone would miss rewards that
    // arrived after the wait.
    bool IsSuccess() const { return Kind == RedeemOutcomeKind::Success || Kind == RedeemOutcomeKind::LateSuccess; }
};

class IRedeemEntry {
public:
    virtual ~IRedeemEntry() = default;
    virtual RedeemState State() const = 0;
    virtual bool CanSubmit() const = 0;
    virtual engine::Subscription AddStateChanged(std::function<void(RedeemState)> handler) = 0;
    virtual void RemoveStateChanged(engine::Subscription token) = 0;
    virtual engine::Subscription AddFinished(std::function<void(const RedeemOutcome&)> handler) = 0;
    virtual void RemoveFinished(engine::Subscription token) = 0;
    virtual engine::Subscription AddLateResolved(std::function<void(const RedeemOutcome&)> handler) = 0;
    virtual void RemoveLateResolved(engine::Subscription token) = 0;
    virtual RedeemRequestResult Submit(const std::string& rawCode) = 0;
};

}  // namespace game
