#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/routine.h"
#include "game/commerce/commerce_gate.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_line.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_service_contracts.h"

namespace game {

// Gift codes: submits a code to the host, waits up to a minute for its answer, and pays a granted
// reward exactly once. The reward is never paid before a receipt of it is on disk, so a crash in
// between leaves a receipt that the next start delivers. Answers nobody waits for any more (after
// the time-out, a session reset, a restart, or the host sending one twice) are still kept and
// paid, silently. Main thread only.
class RedeemFlow final : public IRedeemEntry {
public:
    static constexpr size_t MaxCodeLength = 128;
    static constexpr double ResultTimeoutSeconds = 60;
    // Answers held while the commerce gate is closed; a host never has this many in flight.
    static constexpr size_t MaxHeldResults = 32;

    RedeemFlow();
    ~RedeemFlow() override;
    RedeemFlow(const RedeemFlow&) = delete;
    RedeemFlow& operator=(const RedeemFlow&) = delete;

    // Ends the current attempt (nobody is told) and listens to the host's events again: SdkHost
    // forgets its subscribers when it stops, so each new start attaches again.
    void Attach();
    void Detach();
    void ResetSession();
    // At start-up, once the host is ready and the save belongs to the signed-in account: retries
    // receipts that did not reach the disk, delivers pending ones, purges, then opens the gate
    // for the answers that waited.
    void ResumePendingReceipts();

    RedeemState State() const override { return state_; }
    bool CanSubmit() const override { return state_ == RedeemState::Idle; }
    engine::Subscription AddStateChanged(std::function<void(RedeemState)> handler) override;
    void RemoveStateChanged(engine::Subscription token) override;
    engine::Subscription AddFinished(std::function<void(const RedeemOutcome&)> handler) override;
    void RemoveFinished(engine::Subscription token) override;
    engine::Subscription AddLateResolved(std::function<void(const RedeemOutcome&)> handler) override;
    void RemoveLateResolved(engine::Subscription token) override;
    RedeemRequestResult Submit(const std::string& rawCode) override;

    // Receipts whose commit failed (or that belong to an account that is not signed in now), in
    // arrival order: sign-out carries these along with the stored ones.
    const std::vector<RedeemReceiptRecord>& UndurableReceipts() const { return undurable_; }
    size_t HeldResultCount() const { return held_.size(); }
    bool AwaitingResult() const { return awaiting_; }

private:
    template <class T>
    struct Subscribers {
        std::vector<std::pair<uint64_t, std::shared_ptr<std::function<void(T)>>>> entries;
    };
    struct Attempt {
        std::string accountId;
        int32_t generation = -1;
        bool Known() const { return !accountId.empty(); }
    };

    void OnHostEvent(const std::string& event, const nlohmann::ordered_json& payload);
    // To the attempt waiting for its answer, or as an answer nobody waits for.
    void Dispatch(const nlohmann::ordered_json& payload);
    void ReleaseHeld();
    void WatchGate();
    engine::Routine GateWatch();
    void HandleResult(const nlohmann::ordered_json& payload);
    void HandleUnattended(const nlohmann::ordered_json& payload);
    void Finish(RedeemOutcomeKind kind, RedeemFailure failure, std::string_view message, const std::string& key,
                const std::vector<RewardLine>& rewards, bool silent);
    void SetState(RedeemState next);
    void Tip(std::string_view message, bool silent) const;

    void StartTimeout();
    void StopTimeout();
    engine::Routine TimeoutRoutine(uint64_t attempt);
    void OnTimedOut();

    // Stores the receipt; true when it is on disk. Otherwise it waits in memory for a retry.
    bool PersistReceipt(RedeemReceiptRecord record);
    bool CommitReceipt(const RedeemReceiptRecord& record);
    void MarkDelivered(const std::string& key);
    // Pays a stored receipt with no one to tell: an answer after its attempt ended.
    void DeliverQuietly(const RedeemReceiptRecord& record);

    RedeemState state_ = RedeemState::Idle;
    bool awaiting_ = false;
    bool timedOut_ = false;
    Attempt attempt_;
    // The attempt a session reset cut short: its answer is still that account's.
    Attempt interrupted_;
    uint64_t attemptSerial_ = 0;
    engine::RoutineHandle timeout_;
    std::vector<RedeemReceiptRecord> undurable_;

    CommerceGate gate_;
    std::deque<nlohmann::ordered_json> held_;
    engine::RoutineHandle gateWatch_;

    SdkHost::Token hostToken_ = 0;
    uint64_t nextSubscriber_ = 0;
    Subscribers<RedeemState> stateChanged_;
    Subscribers<const RedeemOutcome&> finished_;
    Subscribers<const RedeemOutcome&> lateResolved_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    template <class T>
    engine::Subscription Add(Subscribers<T>& list, std::function<void(T)> handler);
    template <class T>
    static void Remove(Subscribers<T>& list, engine::Subscription token);
    template <class T, class A>
    static void Raise(const Subscribers<T>& list, const A& arg, std::string_view failureCode);
};

}  // namespace game
