/*
 * Sends a gift code to the host, waits for the answer and pays the gift. Submit starts an attempt
 * and its timeout; OnHostEvent passes answers, held back while the gate is shut, to HandleResult
 * for the waiting attempt or to HandleUnattended. A granted answer is committed as a receipt, paid
 * by RewardDelivery under its transaction key, then marked delivered, so a stop between these
 * steps leaves a pending receipt for ResumePendingReceipts. Finish ends the attempt and informs
 * subscribers. Main state is awaiting_, timedOut_ and attempt_, which have to change together.
 */
#include "game/commerce/redeem_flow.h"

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/core/crash_point.h"
#include "engine/core/time.h"
#include "engine/ui/input_field.h"
#include "game/commerce/redeem_error_map.h"
#include "game/commerce/reward_delivery.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/reward_parser.h"
#include "game/save/save_controller.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_copy.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_payload_limits.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_save_bridge.h"
#include "game/sdk/sdk_services.h"

namespace game {

namespace {

using Json = nlohmann::ordered_json;

// A missing field and one of another type both read as empty text, so a malformed answer does not
// throw here.
std::string TextOf(const Json& payload, const char* name) {
    const auto it = payload.find(name);
    if (it == payload.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// The reward description is text in the host's contract; one sent as a JSON value instead is
// read the same way rather than thrown away with the gift it describes.
std::string RewardJsonOf(const Json& payload) {
    const auto it = payload.find("rewardJson");
    if (it == payload.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// Just a JSON true counts: an "ok" of 1 or of "true" in quotes is treated as a refusal.
bool IsGranted(const Json& payload) {
    const auto it = payload.find("ok");
    return it != payload.end() && it->is_boolean() && it->get<bool>();
}

// Blanks inside the text stay, so " AB 12\n" becomes "AB 12"; text made of blanks alone becomes
// empty, which Submit rejects.
std::string Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string Tx(const std::string& key) { return "tx=" + SdkDiagnostics::Hash8(key); }

int64_t NowUnix() { return engine::Time::UtcNowUnixMillis() / 1000; }

// Null while there is no SaveController, so callers have to check before they use it.
std::shared_ptr<RedeemReceiptStore> ReceiptStore() {
    if (!SaveController::instance) return nullptr;
    return SaveController::GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY);
}

// Asks the host to upload the cloud copy now that it holds a commerce result.
void SaveCloudNow(const std::string& reason) { SdkSaveBridge::SaveNow(reason); }

std::vector<RedeemRewardLine> ToOutcomeLines(const std::vector<RewardLine>& lines) {
    std::vector<RedeemRewardLine> out;
    out.reserve(lines.size());
    for (const RewardLine& line : lines) out.push_back({line.ItemId, line.Amount});
    return out;
}

}  // namespace

// The gate gets a handler that does nothing: waiting answers are kept in held_ by this class,
// which asks the gate whether they may go.
RedeemFlow::RedeemFlow() : gate_([](const std::string&, const CommerceGate::Payload&) {}) {
    // Receipts name the account they belong to, so answers wait until start-up has settled who
    // owns the save (ResumePendingReceipts opens the gate).
    gate_.SetWaitsForOpen(true);
    Attach();
}

// The flag is cleared first. The host handler and both routines hold their own share of it and
// test it before they touch this object.
RedeemFlow::~RedeemFlow() {
    *alive_ = false;
    Detach();
    StopTimeout();
    gateWatch_.Stop();
}

// May be called again: the old subscription is removed before the new one is made, otherwise one
// RedeemResult would be handled twice.
void RedeemFlow::Attach() {
    ResetSession();
    if (hostToken_) SdkHost::RemoveSdkEvent(hostToken_);
    hostToken_ = SdkHost::AddSdkEvent([this, alive = alive_](const std::string& event, const Json& payload) {
        if (*alive) OnHostEvent(event, payload);
    });
}

void RedeemFlow::Detach() {
    if (hostToken_) SdkHost::RemoveSdkEvent(hostToken_);
    // Zero stands for "not subscribed", so a second Detach does nothing and the next Attach has no
    // old token to remove.
    hostToken_ = 0;
}

// Ends the attempt without an outcome; subscribers see no more than the change to Idle. held_ and
// undurable_ are left as they are, since they may stand for gifts the backend has already granted.
void RedeemFlow::ResetSession() {
    StopTimeout();
    // The host may still answer; that answer belongs to the account that asked.
    if (awaiting_ && attempt_.Known()) interrupted_ = attempt_;
    awaiting_ = false;
    timedOut_ = false;
    attempt_ = {};
    // Comes after the fields are cleared because handlers run inside it: one that calls Submit
    // starts a new attempt, which clearing afterwards would wipe out.
    SetState(RedeemState::Idle);
    SdkDiagnostics::Info("redeem_session_reset");
}

// --- subscribers ---

template <class T>
engine::Subscription RedeemFlow::Add(Subscribers<T>& list, std::function<void(T)> handler) {
    if (!handler) return {};
    engine::Subscription token{++nextSubscriber_};
    // Held by shared pointer, so the copy of the list made by Raise shares the function with this
    // entry and Remove can switch it off in both.
    list.entries.emplace_back(token.id, std::make_shared<std::function<void(T)>>(std::move(handler)));
    return token;
}

template <class T>
void RedeemFlow::Remove(Subscribers<T>& list, engine::Subscription token) {
    for (auto it = list.entries.begin(); it != list.entries.end(); ++it) {
        if (it->first != token.id) continue;
        // A raise in progress holds its own copy of the list; an emptied handler is skipped there.
        *it->second = nullptr;
        list.entries.erase(it);
        return;
    }
}

template <class T, class A>
void RedeemFlow::Raise(const Subscribers<T>& list, const A& arg, std::string_view failureCode) {
    // Copied because a handler may add or remove subscribers, which would invalidate the iterators
    // of this loop. A handler added during a raise is first called at the next one.
    const auto entries = list.entries;
    for (const auto& [id, handler] : entries) {
        if (!*handler) continue;
        // One failing handler must not keep the others from being called, nor unwind into the
        // flow: the Delivering state is raised before the receipt is written, and an exception
        // there would skip the payment.
        try {
            (*handler)(arg);
        } catch (const std::exception& e) {
            SdkDiagnostics::Error(failureCode, SdkDiagnostics::TypeName(e));
        } catch (...) {
            SdkDiagnostics::Error(failureCode, "unknown");
        }
    }
}

engine::Subscription RedeemFlow::AddStateChanged(std::function<void(RedeemState)> handler) {
    return Add(stateChanged_, std::move(handler));
}
void RedeemFlow::RemoveStateChanged(engine::Subscription token) { Remove(stateChanged_, token); }
engine::Subscription RedeemFlow::AddFinished(std::function<void(const RedeemOutcome&)> handler) {
    return Add(finished_, std::move(handler));
}
void RedeemFlow::RemoveFinished(engine::Subscription token) { Remove(finished_, token); }
engine::Subscription RedeemFlow::AddLateResolved(std::function<void(const RedeemOutcome&)> handler) {
    return Add(lateResolved_, std::move(handler));
}
void RedeemFlow::RemoveLateResolved(engine::Subscription token) { Remove(lateResolved_, token); }

// The new state is stored before the handlers run, so they read the same value they are given. A
// late grant passes from TimedOut through Delivering to Idle; a late refusal goes straight to
// Idle.
void RedeemFlow::SetState(RedeemState next) {
    if (state_ == next) return;
    state_ = next;
    Raise(stateChanged_, next, "redeem_state_handler_failed");
}

void RedeemFlow::Tip(std::string_view message, bool silent) const {
    if (!silent) SdkServices::Tips().Show(std::string(message));
}

// --- submitting ---

RedeemRequestResult RedeemFlow::Submit(const std::string& rawCode) {
    // A receipt names the account it pays; without one there is nobody to pay.
    const std::string account = SdkDiagnostics::CurrentAccountId();
    if (!SdkHost::IsReady() || account.empty()) {
        Tip(SdkCopy::RedeemFailed, false);
        return RedeemRequestResult::RejectedNotReady;
    }
    // TimedOut counts as busy too. Until the late answer arrives or the session is reset no second
    // code is accepted, so the late answer cannot be taken for the answer to a newer code.
    if (state_ != RedeemState::Idle) return RedeemRequestResult::RejectedBusy;
    const std::string code = Trim(rawCode);
    if (code.empty()) {
        Tip(SdkCopy::RedeemEmpty, false);
        return RedeemRequestResult::RejectedEmpty;
    }
    // Counts characters rather than bytes: ten common Chinese characters take 30 bytes in UTF-8
    // but count as 10.
    if (engine::ui::utf8::CodePointCount(code) > MaxCodeLength) {
        Tip(SdkCopy::RedeemInvalid, false);
        return RedeemRequestResult::RejectedTooLong;
    }

    // The account and the host generation are fixed here, so that HandleResult can recognise an
    // answer that arrives after either has changed.
    attempt_ = {account, SdkHost::Generation()};
    interrupted_ = {};
    // Dispatch goes by this flag, so it is set before RedeemCode: an answer arriving during that
    // call would otherwise be handled as unattended.
    awaiting_ = true;
    timedOut_ = false;
    SetState(RedeemState::Submitting);
    SetState(RedeemState::WaitingResult);
    // Running before the host is asked: however the host answers, the wait is already counted.
    StartTimeout();
    SdkBridge::RedeemCode(code);
    SdkDiagnostics::Track("host_redeem_submitted", {std::string("code_hash8"), SdkDiagnostics::Hash8(code)});
    return RedeemRequestResult::Accepted;
}

void RedeemFlow::StartTimeout() {
    StopTimeout();
    SdkRuntime* runtime = SdkRuntime::Instance();
    // Without a runtime there is no timer, and the attempt lasts until an answer or a session
    // reset.
    if (!runtime) return;
    timeout_ = runtime->Run(TimeoutRoutine(++attemptSerial_));
}

void RedeemFlow::StopTimeout() {
    timeout_.Stop();
    timeout_ = {};
}

engine::Routine RedeemFlow::TimeoutRoutine(uint64_t attempt) {
    // The routine takes its own share of the flag before the wait, so it can still read it if the
    // flow is gone when it resumes.
    const std::shared_ptr<bool> alive = alive_;
    co_await engine::WaitRealSeconds(ResultTimeoutSeconds);
    // A routine left over from attempt 4 that wakes while attemptSerial_ is 5 ends here instead of
    // timing out the newer attempt. The alive test has to come first, because attemptSerial_ is a
    // member.
    if (!*alive || attempt != attemptSerial_) co_return;
    OnTimedOut();
}

void RedeemFlow::OnTimedOut() {
    // An attempt that was answered or has already timed out is not reported again.
    if (!awaiting_ || timedOut_) return;
    timeout_ = {};
    // Still awaiting: a late answer is processed and reported through LateResolved.
    timedOut_ = true;
    Tip(SdkCopy::RedeemFailed, false);
    SetState(RedeemState::TimedOut);
    // The attempt is reported as finished now, and once more through LateResolved if its answer
    // still comes, so a subscriber to both must expect two outcomes for one code.
    RedeemOutcome outcome;
    outcome.Kind = RedeemOutcomeKind::TimedOut;
    outcome.Failure = RedeemFailure::ServiceUnavailable;
    outcome.Message = std::string(SdkCopy::RedeemFailed);
    Raise(finished_, outcome, "redeem_handler_failed");
    SdkDiagnostics::Warn("redeem_timeout");
}

// --- answers ---

namespace {

// A success for a key this save already knows (paid, or a receipt kept) is the host sending an old
// answer again at a sign-in, never the answer to the code being entered now: every code pays an
// account once, so a new redemption always brings a new key.
bool AnswersAnEarlierCode(const nlohmann::ordered_json& payload) {
    const auto ok = payload.find("ok");
    // A refusal, or a success without a key, cannot be compared with the save, so it counts as the
    // answer to the code now waiting.
    if (ok == payload.end() || !ok->is_boolean() || !ok->get<bool>()) return false;
    const auto it = payload.find("transactionKey");
    if (it == payload.end() || !it->is_string() || it->get<std::string>().empty()) return false;
    const std::string key = it->get<std::string>();
    if (!SaveController::instance) return false;
    const std::string account = SdkDiagnostics::CurrentAccountId();
    const auto ledger = SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY);
    if (ledger && !account.empty() && ledger->IsOpenTo(account) && ledger->Contains(key)) return true;
    const auto receipts = ReceiptStore();
    return receipts && receipts->Find(key) != nullptr;
}

}  // namespace

// When an old answer arrives during an attempt, it takes the unattended path and the attempt goes
// on waiting with its timer still running.
void RedeemFlow::Dispatch(const Json& payload) {
    if (awaiting_ && !AnswersAnEarlierCode(payload)) HandleResult(payload);
    else HandleUnattended(payload);
}

void RedeemFlow::OnHostEvent(const std::string& event, const Json& payload) {
    if (event != "RedeemResult") return;
    // The queue is tested before the gate: while older answers are held, a new one lines up behind
    // them even if the gate has just opened, so answers are handled in the order they came.
    if (held_.empty() && gate_.TryRelease()) {
        Dispatch(payload);
        return;
    }
    // Not dropped when the session changes, unlike a purchase the host would send again: a gift
    // code's answer comes once, and who it belongs to is settled when it is handled.
    if (held_.size() >= MaxHeldResults) {
        SdkDiagnostics::Warn("redeem_result_dropped", "held=" + std::to_string(held_.size()));
        return;
    }
    held_.push_back(payload);
    SdkDiagnostics::Info("redeem_result_held", "held=" + std::to_string(held_.size()));
    WatchGate();
}

void RedeemFlow::ReleaseHeld() {
    // The gate is asked again for each answer; if it refuses part of the way through, the rest
    // stay queued in their order.
    while (!held_.empty() && gate_.TryRelease()) {
        // Taken off the queue before it is handled, so that a handler leading back into
        // ReleaseHeld cannot handle the same answer twice.
        const Json payload = std::move(held_.front());
        held_.pop_front();
        Dispatch(payload);
    }
}

void RedeemFlow::WatchGate() {
    // One watcher serves the whole queue, however many answers join it.
    if (gateWatch_.IsRunning()) return;
    if (SdkRuntime* runtime = SdkRuntime::Instance()) gateWatch_ = runtime->Run(GateWatch());
}

engine::Routine RedeemFlow::GateWatch() {
    // The gate opens on conditions that raise no event of their own (the currencies appearing).
    const std::shared_ptr<bool> alive = alive_;
    // Asks once per frame and also ends when ResumePendingReceipts has emptied the queue in the
    // meantime.
    while (*alive && !held_.empty()) {
        if (gate_.TryRelease()) {
            ReleaseHeld();
            co_return;
        }
        co_await engine::NextFrame();
    }
}

void RedeemFlow::HandleResult(const Json& payload) {
    // A copy, because a handler run by SetState below could reset the session and clear attempt_
    // before the receipt is built from it.
    const Attempt attempt = attempt_;
    const bool granted = IsGranted(payload);
    const std::string key = TextOf(payload, "transactionKey");
    const std::string rewardJson = RewardJsonOf(payload);

    // Either difference makes the answer stale: the same account after a host restart has a new
    // generation, and another account may be signed in under the old one.
    if (attempt.generation != SdkHost::Generation() || attempt.accountId != SdkDiagnostics::CurrentAccountId()) {
        SdkDiagnostics::Warn("redeem_result_stale_session");
        // The backend has used the code for the account that asked: its receipt is kept for it
        // (in memory while another account is signed in, for sign-out to carry along).
        if (granted && SdkPayloadLimits::IsValidId(key)) {
            RedeemReceiptRecord record{key, rewardJson, attempt.accountId, attempt.generation, NowUnix(),
                                       RedeemReceiptRecord::StatePending};
            // If just the generation has changed, the receipt is committed and paid at once. With
            // another account signed in, the commit is refused and the record waits in undurable_.
            if (PersistReceipt(record)) DeliverQuietly(record);
        }
        // Silent, so Finished is not raised; an attempt that had already timed out is still
        // reported as a LateFailure.
        Finish(RedeemOutcomeKind::Failure, RedeemFailure::SessionExpired, SdkCopy::RedeemFailed, "", {}, true);
        return;
    }

    // The failure tip was already shown at the timeout, so a late answer shows none and is
    // reported through LateResolved instead.
    const bool silent = timedOut_;
    if (!granted) {
        const std::string errorCode = TextOf(payload, "errorCode");
        const RedeemFailure failure = RedeemErrorMap::FromErrorCode(errorCode, TextOf(payload, "message"));
        const std::string_view text = RedeemErrorMap::CopyFor(failure);
        Tip(text, silent);
        Finish(RedeemOutcomeKind::Failure, failure, text, "", {}, silent);
        SdkDiagnostics::Track("host_redeem_result", {std::string("result"), std::string("failed"), std::string("error"),
                                                     errorCode.empty() ? std::string("none") : errorCode});
        return;
    }

    SetState(RedeemState::Delivering);
    // A key the ledger could never hold is no better than none.
    if (!SdkPayloadLimits::IsValidId(key)) {
        Tip(SdkCopy::RedeemFailed, silent);
        Finish(RedeemOutcomeKind::Failure, RedeemFailure::Unknown, SdkCopy::RedeemFailed, "", {}, silent);
        return;
    }

    const RewardParser::Result parsed = RewardParser::Parse(rewardJson);
    parsed.WarnIfFiltered("redeem_reward_filtered");
    // Kept whatever the reward looks like: it is the record of what the backend granted.
    const bool durable = PersistReceipt({key, rewardJson, attempt.accountId, attempt.generation, NowUnix(),
                                         RedeemReceiptRecord::StatePending});
    // Tested after the receipt is stored. The receipt stays pending, so ResumePendingReceipts
    // parses its reward again later.
    if (parsed.IsEmpty()) {
        Tip(SdkCopy::RedeemRewardInvalid, silent);
        Finish(RedeemOutcomeKind::Failure, RedeemFailure::RewardInvalid, SdkCopy::RedeemRewardInvalid, key, {}, silent);
        return;
    }
    // Nothing is paid without a receipt on disk. The record is in undurable_ by now, so the
    // failure is reported as DeliveryPending and ResumePendingReceipts tries again.
    if (!durable) {
        SdkDiagnostics::Error("redeem_receipt_required_but_not_durable", Tx(key));
        Tip(SdkCopy::RedeemFailed, silent);
        Finish(RedeemOutcomeKind::Failure, RedeemFailure::DeliveryPending, SdkCopy::RedeemFailed, key, {}, silent);
        return;
    }

    engine::CrashPoint("redeem.receipt_committed");
    std::string error;
    switch (RewardDelivery::Deliver(key, parsed.Lines, error)) {
        case DeliveryOutcome::Delivered:
            engine::CrashPoint("redeem.delivered");
            MarkDelivered(key);
            // Requested after MarkDelivered, so that the uploaded save can include the closed
            // receipt along with the gift.
            SaveCloudNow("redeem_result");
            Tip(SdkCopy::RedeemSuccess, silent);
            Finish(RedeemOutcomeKind::Success, RedeemFailure::None, SdkCopy::RedeemSuccess, key, parsed.Lines, silent);
            SdkDiagnostics::Track("host_redeem_result",
                                  {std::string("result"), std::string("delivered"), std::string("tx"),
                                   SdkDiagnostics::Hash8(key), std::string("lines"),
                                   static_cast<int32_t>(parsed.Lines.size())});
            return;
        // The key has been paid before, for example when an earlier attempt to mark the receipt
        // failed. Nothing is added now; the receipt is closed and the player is told the code was
        // used.
        case DeliveryOutcome::AlreadyDelivered:
            MarkDelivered(key);
            Tip(SdkCopy::RedeemAlreadyUsed, silent);
            Finish(RedeemOutcomeKind::Failure, RedeemFailure::AlreadyUsed, SdkCopy::RedeemAlreadyUsed, key, {}, silent);
            return;
        case DeliveryOutcome::Rejected:
            Tip(SdkCopy::RedeemRewardInvalid, silent);
            Finish(RedeemOutcomeKind::Failure, RedeemFailure::RewardInvalid, SdkCopy::RedeemRewardInvalid, key, {},
                   silent);
            SdkDiagnostics::Error("redeem_delivery_rejected", error);
            return;
        // Whether the payment reached the disk is unknown, so the receipt is left pending and
        // DeliveryPending is reported rather than a final failure.
        case DeliveryOutcome::PersistRollbackFailed:
            Tip(SdkCopy::RedeemFailed, silent);
            Finish(RedeemOutcomeKind::Failure, RedeemFailure::DeliveryPending, SdkCopy::RedeemFailed, key, {}, silent);
            SdkDiagnostics::Error("redeem_delivery_rollback_failed",
                                  Tx(key) + " on_disk_state=unknown delivery=halted");
            return;
        case DeliveryOutcome::PersistFailed:
            Tip(SdkCopy::RedeemFailed, silent);
            Finish(RedeemOutcomeKind::Failure, RedeemFailure::DeliveryPending, SdkCopy::RedeemFailed, key, {}, silent);
            SdkDiagnostics::Error("redeem_delivery_persist_failed", error);
            return;
    }
}

// Stores and pays without a tip, an outcome or a state change, because an attempt for another code
// may be waiting at the same time. A refusal has nothing to keep and is dropped.
void RedeemFlow::HandleUnattended(const Json& payload) {
    SdkDiagnostics::Info("redeem_result_without_attempt");
    const std::string key = TextOf(payload, "transactionKey");
    if (!IsGranted(payload) || !SdkPayloadLimits::IsValidId(key)) return;

    // An attempt a session reset cut short names its own account; otherwise the host is
    // answering for whoever it has signed in (a re-delivery at its start, a duplicate).
    const Attempt owner =
        interrupted_.Known() ? interrupted_ : Attempt{SdkDiagnostics::CurrentAccountId(), SdkHost::Generation()};
    // Good for one answer: the next unattended one is credited to the account signed in at that
    // time.
    interrupted_ = {};
    if (!owner.Known()) {
        SdkDiagnostics::Warn("redeem_result_without_account", Tx(key));
        return;
    }
    if (const auto store = ReceiptStore()) {
        // A delivered receipt ends the matter here. A pending one goes on, to be committed again
        // and have its delivery retried.
        if (const RedeemReceiptRecord* existing = store->Find(key); existing && !existing->IsPending()) {
            SdkDiagnostics::Info("redeem_result_duplicate", Tx(key));
            return;
        }
    }
    const RedeemReceiptRecord record{key, RewardJsonOf(payload), owner.accountId, owner.generation, NowUnix(),
                                     RedeemReceiptRecord::StatePending};
    if (PersistReceipt(record)) DeliverQuietly(record);
}

void RedeemFlow::Finish(RedeemOutcomeKind kind, RedeemFailure failure, std::string_view message, const std::string& key,
                        const std::vector<RewardLine>& rewards, bool silent) {
    // Read before the fields are cleared, because it decides below between Finished and
    // LateResolved and between the plain and the late kinds.
    const bool hadTimedOut = timedOut_;
    awaiting_ = false;
    timedOut_ = false;
    attempt_ = {};
    StopTimeout();
    SetState(RedeemState::Idle);
    // Silent without a timeout is the stale session case of HandleResult: subscribers have seen
    // the change to Idle and get no outcome.
    if (!hadTimedOut && silent) {
        SdkDiagnostics::Info("redeem_outcome_suppressed");
        return;
    }
    RedeemOutcome outcome;
    outcome.Kind = kind;
    if (hadTimedOut) outcome.Kind = kind == RedeemOutcomeKind::Success ? RedeemOutcomeKind::LateSuccess
                                                                        : RedeemOutcomeKind::LateFailure;
    outcome.Failure = failure;
    outcome.Message = std::string(message);
    outcome.TransactionKey = key;
    outcome.Rewards = ToOutcomeLines(rewards);
    Raise(hadTimedOut ? lateResolved_ : finished_, outcome, "redeem_handler_failed");
}

// --- receipts ---

bool RedeemFlow::PersistReceipt(RedeemReceiptRecord record) {
    // True means the receipt is on disk and may be paid. On false the record waits in undurable_
    // until ResumePendingReceipts runs for its account.
    if (CommitReceipt(record)) return true;
    // One entry per key: the same answer sent again replaces the kept record instead of queuing
    // the gift twice.
    for (RedeemReceiptRecord& kept : undurable_) {
        if (kept.TransactionKey != record.TransactionKey) continue;
        kept = std::move(record);
        return false;
    }
    undurable_.push_back(std::move(record));
    return false;
}

bool RedeemFlow::CommitReceipt(const RedeemReceiptRecord& record) {
    const std::string current = SdkDiagnostics::CurrentAccountId();
    // The receipt would go into the save of whoever is signed in, so a record naming another
    // account is refused.
    if (current.empty() || current != record.AccountId) {
        SdkDiagnostics::Warn("redeem_receipt_account_mismatch", Tx(record.TransactionKey));
        return false;
    }
    // Fetched before the capture: a store made now is then part of what a restore puts back.
    const std::shared_ptr<RedeemReceiptStore> store = ReceiptStore();
    if (!store) {
        SdkDiagnostics::Warn("redeem_receipt_persist_failed", "save system is not ready");
        return false;
    }
    // A delivered receipt stays delivered: the ledger answers for it.
    if (const RedeemReceiptRecord* existing = store->Find(record.TransactionKey); existing && !existing->IsPending())
        return true;
    // Captured before the store is changed, so that a failed commit can be undone in memory.
    // Without a snapshot nothing is changed at all.
    const std::optional<std::string> snapshot = SaveController::CaptureSnapshot();
    if (!snapshot || snapshot->empty()) {
        SdkDiagnostics::Warn("redeem_receipt_persist_failed", "save system is not ready");
        return false;
    }
    store->AddOrReplace(record);
    std::string error;
    const engine::CrashScope crashScope("receipt");
    const AtomicSaveOutcome committed = SaveController::TryCommitVerified(error);
    if (committed == AtomicSaveOutcome::Committed) return true;
    // Takes the receipt out of memory again, so that a later commit for some other reason does not
    // write a receipt already reported as not durable.
    SaveController::RestoreSnapshot(*snapshot);
    if (committed == AtomicSaveOutcome::RollbackFailed)
        SdkDiagnostics::Error("redeem_receipt_rollback_failed", "on_disk_state=unknown receipt=halted");
    else
        SdkDiagnostics::Warn("redeem_receipt_persist_failed", error);
    return false;
}

void RedeemFlow::MarkDelivered(const std::string& key) {
    const std::shared_ptr<RedeemReceiptStore> store = ReceiptStore();
    if (!store) {
        SdkDiagnostics::Warn("redeem_receipt_mark_failed", "save system is not ready");
        return;
    }
    const RedeemReceiptRecord* record = store->Find(key);
    // A missing or already closed receipt needs no change and therefore no commit.
    if (!record || !record->IsPending()) return;
    // Same sequence as in CommitReceipt: capture, change, commit, restore on failure. A failure
    // here does not undo the payment, which was committed before this call.
    const std::optional<std::string> snapshot = SaveController::CaptureSnapshot();
    if (!snapshot || snapshot->empty()) {
        SdkDiagnostics::Warn("redeem_receipt_mark_failed", "save system is not ready");
        return;
    }
    store->MarkDelivered(key);
    std::string error;
    const AtomicSaveOutcome committed = SaveController::TryCommitVerified(error);
    if (committed == AtomicSaveOutcome::Committed) return;
    // Still pending on disk: the next start finds the key in the ledger and closes it then.
    SaveController::RestoreSnapshot(*snapshot);
    if (committed == AtomicSaveOutcome::RollbackFailed)
        SdkDiagnostics::Error("redeem_receipt_mark_rollback_failed", "on_disk_state=unknown receipt=halted");
    else
        SdkDiagnostics::Warn("redeem_receipt_mark_failed", error);
}

// Expects the receipt to be on disk already; both callers come here after PersistReceipt returned
// true. Any failure is logged and leaves the receipt pending for ResumePendingReceipts.
void RedeemFlow::DeliverQuietly(const RedeemReceiptRecord& record) {
    const RewardParser::Result parsed = RewardParser::Parse(record.RewardJson);
    parsed.WarnIfFiltered("redeem_reward_filtered");
    if (parsed.IsEmpty()) {
        SdkDiagnostics::Warn("redeem_receipt_no_valid_reward", Tx(record.TransactionKey));
        return;
    }
    std::string error;
    const DeliveryOutcome outcome = RewardDelivery::Deliver(record.TransactionKey, parsed.Lines, error);
    // Both accepted outcomes mean that the key is paid, so the receipt can be closed either way.
    if (outcome != DeliveryOutcome::Delivered && outcome != DeliveryOutcome::AlreadyDelivered) {
        SdkDiagnostics::Warn("redeem_receipt_resume_failed", error);
        return;
    }
    MarkDelivered(record.TransactionKey);
    SdkDiagnostics::Info("redeem_receipt_resumed", Tx(record.TransactionKey));
    // A key that had been paid before added nothing, so no new upload is requested for it.
    if (outcome == DeliveryOutcome::Delivered) SaveCloudNow("redeem_result");
}

void RedeemFlow::ResumePendingReceipts() {
    const std::string account = SdkDiagnostics::CurrentAccountId();
    // Without an account the gate is not opened, and held answers go on waiting for a call that
    // has one.
    if (account.empty()) return;

    // Newest first, as in the text of the rules; each one that reaches the disk leaves memory.
    for (size_t i = undurable_.size(); i-- > 0;) {
        if (undurable_[i].AccountId != account) continue;
        // Counting down keeps the index valid, since erasing entry 2 shifts just the entries after
        // it, which were already visited. A receipt committed here is in the store in time for the
        // pending pass below.
        if (CommitReceipt(undurable_[i])) undurable_.erase(undurable_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    if (ReceiptStore()) {
        // Delivered before the purge, so that a receipt about to age out is paid rather than lost.
        bool marked = false;
        for (const RedeemReceiptRecord& record : ReceiptStore()->FindPending(account)) {
            const RewardParser::Result parsed = RewardParser::Parse(record.RewardJson);
            if (parsed.IsEmpty()) {
                SdkDiagnostics::Warn("redeem_receipt_no_valid_reward", Tx(record.TransactionKey));
                continue;
            }
            std::string error;
            const DeliveryOutcome outcome = RewardDelivery::Deliver(record.TransactionKey, parsed.Lines, error);
            if (outcome == DeliveryOutcome::Delivered || outcome == DeliveryOutcome::AlreadyDelivered) {
                // Fetched again: a delivery that failed before this one restored the save.
                if (const auto store = ReceiptStore()) store->MarkDelivered(record.TransactionKey);
                // The marks are set in memory and share one commit after the loop. If the run ends
                // before it, the receipts are still pending on disk, and the next pass gets
                // AlreadyDelivered and closes them without paying again.
                marked = true;
                SdkDiagnostics::Info("redeem_receipt_resumed", Tx(record.TransactionKey));
                continue;
            }
            SdkDiagnostics::Warn("redeem_receipt_resume_failed", error);
            // The disk may or may not hold that delivery: nothing more is tried in this run.
            if (outcome == DeliveryOutcome::PersistRollbackFailed) break;
        }
        const size_t purged = ReceiptStore() ? ReceiptStore()->Purge(NowUnix()) : 0;
        // Skips the commit when the pass has changed nothing in the receipt store.
        if (marked || purged > 0) {
            std::string error;
            const AtomicSaveOutcome committed = SaveController::TryCommitVerified(error);
            if (committed == AtomicSaveOutcome::RollbackFailed)
                SdkDiagnostics::Error("redeem_receipt_resume_rollback_failed", "on_disk_state=unknown");
            else if (committed == AtomicSaveOutcome::Failed)
                SdkDiagnostics::Warn("redeem_receipt_resume_commit_failed", error);
        }
        if (marked) SaveCloudNow("redeem_receipt_resume");
    }

    // Opened after the stored receipts are dealt with, so that held answers are compared with
    // their updated state.
    gate_.Open();
    // The gate may still refuse; the answers then stay queued, and a watcher already running goes
    // on asking.
    ReleaseHeld();
}

}  // namespace game
