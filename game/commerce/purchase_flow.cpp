/*
 * Runs one gem purchase at a time, from a store offer to the paid reward and the answer to the
 * host. TryPurchase commits a record of what is bought before the host opens the payment; results
 * come back as host events, the verified and finished ones through the gate. OnVerified pays from
 * the record and answers true once the reward is committed, false when it can never be paid, and
 * nothing when the host should send it again. The busy flag and active ids serve only the current
 * attempt's tips and store lock, while the saved records and ledger let a result be settled after
 * a restart.
 */
#include "game/commerce/purchase_flow.h"

#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/crash_point.h"
#include "engine/core/secure_random.h"
#include "engine/core/time.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/reward_delivery.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/reward_parser.h"
#include "game/economy/currency_controller.h"
#include "game/save/save_controller.h"
#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_copy.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_save_bridge.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_services.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;

// A payload member as text; absent or of another type reads as empty, so that the checks below
// refuse it on their own terms.
std::string TextField(const Json& payload, const char* name) {
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Log lines carry a short hash of the transaction key, not the key itself.
std::string TxDetail(const std::string& key) { return "tx=" + SdkDiagnostics::Hash8(key); }

void ShowTip(std::string_view text) { SdkServices::Tips().Show(std::string(text)); }

const char* OutcomeName(AtomicSaveOutcome outcome) {
    switch (outcome) {
        case AtomicSaveOutcome::Committed: return "Committed";
        case AtomicSaveOutcome::Failed: return "Failed";
        case AtomicSaveOutcome::RollbackFailed: return "RollbackFailed";
    }
    return "Unknown";
}

// Null until the save system exists, so callers check before use.
std::shared_ptr<PurchaseSnapshotStore> Store() {
    if (!SaveController::instance) return nullptr;
    return SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY);
}

int64_t NowUnix() { return engine::Time::UtcNowUnixMillis() / 1000; }

void TrackResult(const std::string& result, const std::string& key) {
    SdkDiagnostics::Track("host_purchase_result",
                          {std::string("result"), result, std::string("tx"), SdkDiagnostics::Hash8(key)});
}

enum class StartAnswer { Started, Declined, Threw };

// The bridge folds a host exception into "false"; here the two mean different things. A host
// that threw may have opened the payment anyway, so its record has to stay; one that said no
// did not, and its record goes.
StartAnswer StartOnHost(const std::string& productId, const std::string& clientPurchaseId) {
    // The host was not called at all here, so no payment can be open and the record may go.
    if (!SdkBridge::CanExecute()) return StartAnswer::Declined;
    try {
        return PellumSdkVantor::StartConsumablePurchase(productId, clientPurchaseId) ? StartAnswer::Started
                                                                                      : StartAnswer::Declined;
    } catch (const std::exception& e) {
        SdkDiagnostics::Error("host_call_failed", "StartConsumablePurchase:" + SdkDiagnostics::TypeName(e));
    } catch (...) {
        SdkDiagnostics::Error("host_call_failed", "StartConsumablePurchase:unknown");
    }
    return StartAnswer::Threw;
}

}  // namespace

// The gate's handler is OnHostEvent, so a result replayed from the queue and one passed straight
// on are treated alike. The handlers capture this, so the object has to stay at one address.
PurchaseFlow::PurchaseFlow(bool paymentModeIsVerifyPurchase)
    : verifyPurchaseMode_(paymentModeIsVerifyPurchase),
      gate_([this](const std::string& event, const Payload& payload) { OnHostEvent(event, payload); }) {
    Attach();
}

// Dropping alive_ first makes a waiting OverdueWatch see that its flow pointer is no longer valid.
// Detach then removes the host handlers that capture this.
PurchaseFlow::~PurchaseFlow() {
    alive_.reset();
    if (overdue_) overdue_.Stop();
    Detach();
}

// Detaches before subscribing, so calling it again replaces the handlers instead of handling each
// event twice.
void PurchaseFlow::Attach() {
    ResetSession();
    Detach();
    // Only results that wait on a settled save go through the gate. The other events touch just
    // the tips and the busy lock, so they can act at once.
    eventToken_ = SdkHost::AddSdkEvent([this](const std::string& event, const Payload& payload) {
        if (CommerceGate::Holds(event)) gate_.Submit(event, payload);
        else OnHostEvent(event, payload);
    });
    // A host state change may be what the gate was waiting for; if it opens, the held results run
    // through OnHostEvent within this call.
    stateToken_ = SdkHost::AddStateChanged([this](SdkHostState) { gate_.TryRelease(); });
}

void PurchaseFlow::Detach() {
    if (eventToken_) SdkHost::RemoveSdkEvent(eventToken_);
    if (stateToken_) SdkHost::RemoveStateChanged(stateToken_);
    eventToken_ = 0;
    stateToken_ = 0;
}

// Frees the store lock only. Saved records stay, so a payment from the earlier session can still
// be matched when its result arrives.
void PurchaseFlow::ResetSession() {
    ReturnToIdle();
    SdkDiagnostics::Info("purchase_session_reset");
}

engine::Subscription PurchaseFlow::AddBusyChanged(std::function<void(bool)> handler) {
    if (!handler) return {};
    return busyChanged_.Subscribe(std::move(handler));
}

void PurchaseFlow::RemoveBusyChanged(engine::Subscription token) { busyChanged_.Unsubscribe(token); }

// Listeners hear real changes only, and busy_ already has the new value when they are called.
void PurchaseFlow::SetBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    busyChanged_.Invoke(busy);
}

// The ids are cleared before listeners hear of the change. The other way round, a listener that
// starts a new purchase from its callback would have the new ids wiped.
void PurchaseFlow::ReturnToIdle() {
    activeProductId_.clear();
    activeClientPurchaseId_.clear();
    activeTransactionKey_.clear();
    SetBusy(false);
}

// Leaves the busy flag and active ids alone, so a second tap refused as Busy does not disturb the
// attempt that is running.
PurchaseRequestResult PurchaseFlow::Reject(PurchaseRequestResult result, std::string_view reason) {
    SdkDiagnostics::Warn("purchase_start_rejected", reason);
    ShowTip(SdkCopy::PaymentStartFailed);
    return result;
}

// Refusals before the commit leave no record behind. After it the record is taken back only when
// the host clearly declined; when the call threw, it has to stay.
PurchaseRequestResult PurchaseFlow::TryPurchase(const StoreIapOffer* offer, std::string_view source) {
    // Results are only taken once the gate is open; a purchase started before would be paid
    // against a save that may still be replaced.
    if (!SdkHost::IsReady() || !gate_.TryRelease()) return Reject(PurchaseRequestResult::NotReady, "not_ready");
    const std::string account = SdkDiagnostics::CurrentAccountId();
    if (account.empty()) return Reject(PurchaseRequestResult::NotReady, "no_account");
    if (busy_) return Reject(PurchaseRequestResult::Busy, "busy");
    // The gem limit below relies on the amount being positive. It subtracts from the maximum
    // instead of adding to the total, so the test itself cannot overflow: with 2,147,483,600 gems
    // owned, an offer of 47 passes and one of 48 is refused.
    if (!offer || offer->ProductId.empty() || offer->RewardAmount <= 0 || offer->RewardItemId != 1)
        return Reject(PurchaseRequestResult::InvalidOffer, "invalid_offer");
    if (!verifyPurchaseMode_ || !SdkBridge::CanUsePayments())
        return Reject(PurchaseRequestResult::PaymentsUnavailable, "payments_unavailable");
    // Refused now rather than after the payment: the delivery could not credit it, and the
    // player would pay for a refund.
    if (CurrencyController::Get(CurrencyType::Gems) > std::numeric_limits<int32_t>::max() - offer->RewardAmount)
        return Reject(PurchaseRequestResult::InvalidOffer, "gem_total_overflows");

    PurchaseSnapshotRecord record;
    try {
        // This id goes to the host with the start call, and a result that carries it finds its
        // record again in OnVerified. If no id can be made, the attempt ends before anything is
        // written.
        record.ClientPurchaseId = engine::SecureRandom::NewId128Hex();
    } catch (const std::exception& e) {
        SdkDiagnostics::Error("purchase_id_unavailable", SdkDiagnostics::TypeName(e));
        return Reject(PurchaseRequestResult::NotReady, "no_purchase_id");
    }
    record.ProductId = offer->ProductId;
    record.AccountId = account;
    // Compared in OnVerified to tell whether the result still belongs to the host session that
    // started the purchase.
    record.SessionGeneration = SdkHost::Generation();
    record.PriceUsd = offer->PriceUsd;
    record.ConfigRevision = offer->Revision;
    record.CreatedAtUnix = NowUnix();
    // The amount is copied from the offer, so a later change to the store's configuration does not
    // change what this payment delivers.
    record.Rewards.push_back(PurchaseRewardRecord{offer->RewardItemId, offer->RewardAmount});

    // Fetched before the capture: a store created after it would survive the restore outside the
    // file's captured state.
    const std::shared_ptr<PurchaseSnapshotStore> store = Store();
    if (!store) {
        SdkDiagnostics::Error("purchase_snapshot_persist_failed", "save system is not ready");
        return Reject(PurchaseRequestResult::PersistFailed, "snapshot_persist_failed");
    }
    // The state before the record is added. Both a failed commit and a declined start go back to
    // it.
    const std::optional<std::string> snapshot = SaveController::CaptureSnapshot();
    if (!snapshot || snapshot->empty()) {
        SdkDiagnostics::Error("purchase_snapshot_persist_failed", "save system is not ready");
        return Reject(PurchaseRequestResult::PersistFailed, "snapshot_persist_failed");
    }
    // Copied out because the next line moves the record away.
    const std::string clientPurchaseId = record.ClientPurchaseId;
    store->Add(std::move(record));
    std::string error;
    // The record must be committed before the host can take money: a verified result without one
    // cannot be paid by OnVerified.
    const AtomicSaveOutcome committed = SaveController::TryCommitVerified(error);
    if (committed != AtomicSaveOutcome::Committed) {
        // Without this the record would stay in memory and could reach the disk with a later save,
        // for a purchase that never started.
        SaveController::RestoreSnapshot(*snapshot);
        if (committed == AtomicSaveOutcome::RollbackFailed)
            SdkDiagnostics::Error("purchase_snapshot_rollback_failed", "on_disk_state=unknown purchase=halted");
        else
            SdkDiagnostics::Error("purchase_snapshot_persist_failed", error);
        return Reject(PurchaseRequestResult::PersistFailed, "snapshot_persist_failed");
    }

    // Set before listeners are told and before the host is called, so that an event raised during
    // the start call already finds its attempt.
    activeProductId_ = offer->ProductId;
    activeClientPurchaseId_ = clientPurchaseId;
    activeTransactionKey_.clear();
    SetBusy(true);
    // If the game stops here, the save holds a record without a payment; PurgeStaleSnapshots
    // removes it once it is old enough.
    engine::CrashPoint("purchase.snapshot_committed");

    switch (StartOnHost(offer->ProductId, clientPurchaseId)) {
        case StartAnswer::Started:
            SdkDiagnostics::Track("host_purchase_started", {std::string("product_hash8"),
                                                            SdkDiagnostics::Hash8(offer->ProductId),
                                                            std::string("source"), std::string(source)});
            return PurchaseRequestResult::Started;
        case StartAnswer::Declined:
            // Runs while the flow is still busy. Once idle, a listener could start another
            // purchase, and restoring the older snapshot would erase its record.
            HandBack(*snapshot);
            ReturnToIdle();
            SdkDiagnostics::Error("purchase_start_returned_false");
            return Reject(PurchaseRequestResult::NotReady, "start_returned_false");
        case StartAnswer::Threw:
            break;
    }
    // The record stays: should the payment have gone through, its result is paid from it later.
    ReturnToIdle();
    SdkDiagnostics::Error("purchase_start_failed_host_error");
    return Reject(PurchaseRequestResult::NotReady, "start_threw");
}

// Restores the captured state in memory, then commits it so the record leaves the disk as well.
// The snapshot covers more than the one record, so it must come from the same purchase call; an
// older one would undo unrelated progress. A failure is only logged, since a leftover record pays
// nothing without a verified result.
void PurchaseFlow::HandBack(const std::string& snapshot) {
    if (!SaveController::RestoreSnapshot(snapshot)) {
        SdkDiagnostics::Error("purchase_snapshot_handback_failed", "outcome=Failed reason=restore failed");
        return;
    }
    std::string error;
    const AtomicSaveOutcome outcome = SaveController::TryCommitVerified(error);
    if (outcome != AtomicSaveOutcome::Committed)
        SdkDiagnostics::Error("purchase_snapshot_handback_failed",
                              std::string("outcome=") + OutcomeName(outcome) + " reason=" + error);
}

// A client purchase id decides alone when there is one; the product is only the fallback for
// payloads without it. With attempt "a1" for product "p" active, a payload with id "b2" and
// product "p" does not match, while one with no id and product "p" does.
bool PurchaseFlow::BelongsToActiveAttempt(const Payload& payload) const {
    if (!busy_ || activeClientPurchaseId_.empty()) return false;
    const std::string clientPurchaseId = TextField(payload, "clientPurchaseId");
    if (!clientPurchaseId.empty()) return clientPurchaseId == activeClientPurchaseId_;
    const std::string productId = TextField(payload, "productId");
    return !productId.empty() && productId == activeProductId_;
}

// Pending, canceled and failed starts release the lock but keep the saved record, so a verified
// result that still follows can be paid. Verified results are not filtered by attempt here,
// because those from earlier runs must be settled too. Other event names are ignored.
void PurchaseFlow::OnHostEvent(const std::string& event, const Payload& payload) {
    if (event == "PurchaseVerified") {
        OnVerified(payload);
    } else if (event == "PurchasePending") {
        if (!BelongsToActiveAttempt(payload)) return;
        ShowTip(SdkCopy::PaymentUnconfirmed);
        ReturnToIdle();
    } else if (event == "PurchaseCanceled") {
        if (!BelongsToActiveAttempt(payload)) return;
        ShowTip(SdkCopy::PaymentCanceled);
        ReturnToIdle();
    } else if (event == "PurchaseStartFailed") {
        if (!BelongsToActiveAttempt(payload)) return;
        SdkDiagnostics::Warn("purchase_start_failed", TextField(payload, "errorCode"));
        ShowTip(SdkCopy::PaymentStartFailed);
        ReturnToIdle();
    } else if (event == "PurchaseFinished") {
        const std::string key = TextField(payload, "transactionKey");
        // OnVerified sets the active key and clears it when it ends, so this matches a finish
        // reported while it is still running. The empty check matters: a payload without a key
        // reads as "" and would otherwise match an attempt that has no key yet.
        if (!activeTransactionKey_.empty() && key == activeTransactionKey_) ReturnToIdle();
    } else if (event == "PaymentUiStateChanged") {
        const auto it = payload.find("visible");
        // Only an explicit false starts the clock; a missing or non-boolean member is not taken as
        // the payment window closing.
        if (busy_ && it != payload.end() && it->is_boolean() && !it->get<bool>()) WatchForOverdueResult();
    }
}

void PurchaseFlow::WatchForOverdueResult() {
    // A host whose result names no attempt of ours (or never comes) would otherwise keep the store
    // locked until the next start.
    if (overdue_) overdue_.Stop();
    // The attempt's id goes along by value, so a watch that outlives its attempt can tell. Without
    // a runtime there is no watch, and the lock waits for another event or a session reset.
    if (SdkRuntime* runtime = SdkRuntime::Instance())
        overdue_ = runtime->Run(OverdueWatch(alive_, this, activeClientPurchaseId_));
}

// Everything it needs comes in as parameters, which live in the coroutine's own frame, so nothing
// is read from the flow until alive has been checked.
engine::Routine PurchaseFlow::OverdueWatch(std::weak_ptr<bool> alive, PurchaseFlow* flow, std::string clientPurchaseId) {
    engine::WaitRealSeconds wait(ResultOverdueSeconds);
    co_await wait;
    // The order matters: flow may be destroyed, so alive is tested before any member is read. The
    // id test covers a newer attempt: a watch for "a1" that wakes while "a2" is active leaves it
    // alone.
    if (alive.expired() || !flow->busy_ || flow->activeClientPurchaseId_ != clientPurchaseId) co_return;
    SdkDiagnostics::Warn("purchase_result_overdue", "record_kept");
    ShowTip(SdkCopy::PaymentUnconfirmed);
    // Only the lock goes. A result that comes later is still paid from its record, but without a
    // tip, as no attempt is active by then.
    flow->ReturnToIdle();
}

// Each path ends in one of three ways: the host hears true, hears false, or gets no answer and
// keeps the transaction. The ledger is asked before any check that can refuse, and the checks that
// need the record come after it has been found.
void PurchaseFlow::OnVerified(const Payload& payload) {
    const std::string key = TextField(payload, "transactionKey");
    const std::string productId = TextField(payload, "productId");
    const std::string clientPurchaseId = TextField(payload, "clientPurchaseId");
    const std::string authorityMode = TextField(payload, "authorityMode");
    // Stricter than BelongsToActiveAttempt, as a matching product is not enough. It decides who
    // sees tips and whether the lock is released, not whether the reward is paid.
    const bool currentAttempt = busy_ && !clientPurchaseId.empty() && clientPurchaseId == activeClientPurchaseId_;

    // The host takes "false" as "refund due": only for a result that can never be paid.
    auto refuse = [&](bool tipShown) {
        if (tipShown) ShowTip(SdkCopy::PaymentDeliveryFailed);
        SdkBridge::FinishPurchase(key, false);
    };
    // Not now, maybe later: the host keeps the transaction and sends it again.
    auto leaveOpen = [&](bool forPlayer, std::string_view tip) {
        // With no player waiting on this result there is nothing to show or unlock; the missing
        // answer is what keeps the transaction open.
        if (!forPlayer) return;
        ShowTip(tip);
        ReturnToIdle();
    };

    // Without a key the host cannot be answered for this transaction, and the ledger could not
    // recognise a repeat.
    if (key.empty()) {
        SdkDiagnostics::Error("purchase_missing_transaction_key");
        leaveOpen(currentAttempt, SdkCopy::PaymentDeliveryFailed);
        return;
    }
    // After a failed rollback the disk state is unknown, so neither true nor false would be a
    // sound answer.
    if (halted_) {
        SdkDiagnostics::Warn("purchase_delivery_halted", TxDetail(key));
        leaveOpen(currentAttempt, SdkCopy::PaymentUnconfirmed);
        return;
    }

    const std::string account = SdkDiagnostics::CurrentAccountId();
    const std::shared_ptr<PurchaseSnapshotStore> store = Store();
    PurchaseSnapshotRecord* record = store ? store->Find(clientPurchaseId) : nullptr;

    // A key this account's ledger holds was paid: the host hears so whatever the result says
    // now, since "refused" would refund gems the player already has.
    const std::shared_ptr<RewardLedger> ledger =
        SaveController::instance ? SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY) : nullptr;
    // Covers a stop between delivery and the host's answer: the ledger has the key, the result
    // comes again, and it is answered with true without adding gems a second time.
    if (!account.empty() && ledger && ledger->IsOpenTo(account) && ledger->Contains(key)) {
        SdkDiagnostics::Info("purchase_already_delivered", TxDetail(key));
        SdkBridge::FinishPurchase(key, true);
        // A record of another account is kept for its owner.
        if (record && record->AccountId == account) RemoveRecord(clientPurchaseId);
        if (currentAttempt) ReturnToIdle();
        return;
    }

    // Placed after the ledger check, so an unexpected mode cannot turn an already paid transaction
    // into a refund.
    if (authorityMode != DirectAuthorityMode) {
        SdkDiagnostics::Error("purchase_authority_invalid", authorityMode);
        refuse(currentAttempt);
        if (currentAttempt) ReturnToIdle();
        return;
    }
    if (!record) {
        SdkDiagnostics::Error("purchase_snapshot_missing", TxDetail(key));
        // Aged out here unpaid: the host refunds it. Never seen here: it may be another
        // device's, which pays it when it is back there.
        if (store && !account.empty() && store->WasExpired(clientPurchaseId, account)) {
            refuse(currentAttempt);
            if (currentAttempt) ReturnToIdle();
            return;
        }
        leaveOpen(currentAttempt, SdkCopy::PaymentDeliveryFailed);
        return;
    }

    // Narrower than currentAttempt: for a record made in generation 3 whose result arrives in
    // generation 4, the delivery still goes ahead but no tip appears.
    const bool sameRun = currentAttempt && record->SessionGeneration == SdkHost::Generation();
    // The record and the result disagree about what was bought, which a later delivery would not
    // change, so this is refused rather than left open.
    if (record->ProductId != productId) {
        SdkDiagnostics::Error("purchase_product_mismatch", TxDetail(key));
        refuse(sameRun);
        if (sameRun) ReturnToIdle();
        return;
    }
    // Another account's record is theirs to be paid when they are back; nobody signed in cannot
    // be paid at all yet.
    if (account.empty()) {
        SdkDiagnostics::Error("purchase_account_missing", TxDetail(key));
        leaveOpen(sameRun, SdkCopy::PaymentUnconfirmed);
        return;
    }
    if (record->AccountId != account) {
        SdkDiagnostics::Error("purchase_account_mismatch", TxDetail(key));
        leaveOpen(sameRun, SdkCopy::PaymentUnconfirmed);
        return;
    }
    // Lets OnHostEvent recognise a finish for this transaction while the delivery below is
    // running.
    if (sameRun) activeTransactionKey_ = key;

    // The record says what was bought. The result's rewardJson is the host's bonus on top ("" =
    // none): its gem lines are paid with the offer in the same commit, so a re-delivery can never
    // pay the bonus alone; lines of other items are left out and logged.
    std::vector<RewardLine> lines;
    for (const PurchaseRewardRecord& reward : record->Rewards)
        lines.push_back(RewardLine{reward.ItemId, reward.Amount});
    record = nullptr;  // the delivery's restore may replace the store's contents
    // Absent and null both mean no bonus. A value that is not a string, such as an array, is
    // turned back into JSON text, so the parser gets one kind of input.
    const std::optional<std::string> rewardJson = [&]() -> std::optional<std::string> {
        const auto it = payload.find("rewardJson");
        if (it == payload.end() || it->is_null()) return std::nullopt;
        return it->is_string() ? it->get<std::string>() : it->dump();
    }();
    if (rewardJson && !rewardJson->empty()) {
        const RewardParser::Result bonus = RewardParser::Parse(*rewardJson);
        if (bonus.IsFiltered()) SdkDiagnostics::Warn("purchase_extra_reward_skipped", bonus.FilterDetail());
        if (!bonus.IsEmpty())
            SdkDiagnostics::Info("purchase_bonus_reward",
                                 "lines=" + std::to_string(bonus.Lines.size()) + " " + TxDetail(key));
        // An offer of 100 gems with a bonus of 20 gives two lines, 100 and 20, delivered together
        // under one transaction key.
        lines.insert(lines.end(), bonus.Lines.begin(), bonus.Lines.end());
    }

    std::string error;
    const DeliveryOutcome outcome = RewardDelivery::Deliver(key, lines, error);
    switch (outcome) {
        case DeliveryOutcome::Delivered:
            engine::CrashPoint("purchase.delivered");
            // Answered only after the delivery is committed: if the host closed the transaction
            // first and the commit then failed, the payment would be lost. The record goes after
            // the answer, since a failed clean-up costs no more than a leftover entry.
            SdkBridge::FinishPurchase(key, true);
            engine::CrashPoint("purchase.finished");
            if (sameRun) ShowTip(SdkCopy::PaymentSuccess);
            RemoveRecord(clientPurchaseId);
            SdkSaveBridge::SaveNow("purchase_result");
            TrackResult("delivered", key);
            break;
        case DeliveryOutcome::AlreadyDelivered:
            // Nothing was added this time, so there is no success tip; the host still needs its
            // answer to close the transaction.
            SdkBridge::FinishPurchase(key, true);
            RemoveRecord(clientPurchaseId);
            break;
        case DeliveryOutcome::PersistRollbackFailed:
            SdkDiagnostics::Error("purchase_delivery_rollback_failed",
                                  TxDetail(key) + " on_disk_state=unknown delivery=halted");
            // The reward may or may not be on disk. True could lose it and false could refund gems
            // that were kept, so the host gets no answer and later results are stopped as well.
            halted_ = true;
            if (sameRun) ShowTip(SdkCopy::PaymentDeliveryFailed);
            TrackResult("rollback_failed", key);
            break;
        case DeliveryOutcome::PersistFailed:
            SdkDiagnostics::Error("purchase_delivery_failed",
                                  std::string("outcome=") + ToString(outcome) + " reason=" + error);
            // No answer is sent and the record stays, so the next time the host sends this result
            // the delivery is tried again.
            if (sameRun) ShowTip(SdkCopy::PaymentUnconfirmed);
            TrackResult(ToString(outcome), key);
            break;
        case DeliveryOutcome::Rejected:
            SdkDiagnostics::Error("purchase_delivery_failed",
                                  std::string("outcome=") + ToString(outcome) + " reason=" + error);
            // Unlike a failed save, a rejected delivery would not succeed on another try, so the
            // host is told to refund.
            refuse(sameRun);
            TrackResult(ToString(outcome), key);
            break;
    }
    if (sameRun) ReturnToIdle();
}

// A commit of its own, separate from the delivery, so a failure here cannot undo the paid reward.
// A leftover record does not pay again, because the ledger already holds the transaction key.
void PurchaseFlow::RemoveRecord(const std::string& clientPurchaseId) {
    const std::shared_ptr<PurchaseSnapshotStore> store = Store();
    // A record that is already gone is a normal case and causes no write.
    if (!store || !store->Find(clientPurchaseId)) return;
    const std::optional<std::string> snapshot = SaveController::CaptureSnapshot();
    if (!snapshot || snapshot->empty()) {
        SdkDiagnostics::Warn("purchase_snapshot_cleanup_failed", "save system is not ready");
        return;
    }
    store->Remove(clientPurchaseId);
    std::string error;
    const AtomicSaveOutcome outcome = SaveController::TryCommitVerified(error);
    if (outcome == AtomicSaveOutcome::Committed) return;
    // Puts the record back in memory, so that memory does not claim a removal the commit did not
    // confirm.
    SaveController::RestoreSnapshot(*snapshot);
    if (outcome == AtomicSaveOutcome::RollbackFailed)
        SdkDiagnostics::Error("purchase_snapshot_cleanup_rollback_failed", "on_disk_state=unknown");
    else
        SdkDiagnostics::Warn("purchase_snapshot_cleanup_failed", error);
}

// Drops records past the retention time with the same steps as RemoveRecord: capture, change,
// commit, and restore on failure. A result that arrives for a dropped record is refused in
// OnVerified when the store reports it as expired for that account.
void PurchaseFlow::PurgeStaleSnapshots() {
    const std::shared_ptr<PurchaseSnapshotStore> store = Store();
    const std::optional<std::string> snapshot =
        store ? SaveController::CaptureSnapshot() : std::optional<std::string>();
    // A missing store gives an empty optional above, so this one test covers both a missing store
    // and a failed capture.
    if (!snapshot || snapshot->empty()) {
        SdkDiagnostics::Warn("purchase_purge_failed", "save system is not ready");
        return;
    }
    const size_t removed = store->PurgeOlderThan(NowUnix(), PurchaseSnapshotStore::RetentionDays);
    if (removed == 0) return;  // nothing changed: no write at every start
    std::string error;
    const AtomicSaveOutcome outcome = SaveController::TryCommitVerified(error);
    if (outcome == AtomicSaveOutcome::Committed) {
        SdkDiagnostics::Info("purchase_purged", "count=" + std::to_string(removed));
        return;
    }
    // The records come back, so their payments can still be delivered, and a later purge can try
    // again.
    SaveController::RestoreSnapshot(*snapshot);
    if (outcome == AtomicSaveOutcome::RollbackFailed)
        SdkDiagnostics::Error("purchase_purge_rollback_failed", "on_disk_state=unknown");
    else
        SdkDiagnostics::Warn("purchase_purge_failed", error);
}

}  // namespace game
