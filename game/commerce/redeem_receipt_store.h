#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/commerce/reward_store_keys.h"
#include "game/save/save_object.h"

namespace game {

// One gift-code answer the backend granted: kept on disk before its gems are paid, so that a
// crash between the answer and the delivery cannot lose the gift.
struct RedeemReceiptRecord {
    static constexpr int32_t StatePending = 0;
    static constexpr int32_t StateDelivered = 1;

    std::string TransactionKey;
    std::string RewardJson;
    // The account the code was redeemed for (SdkDiagnostics::AccountId), never the user id.
    std::string AccountId;
    int32_t SessionGeneration = -1;
    // UTC Unix seconds of the answer.
    int64_t ReceivedAtUnix = 0;
    int32_t State = StatePending;

    bool IsPending() const { return State == StatePending; }

    template <class V>
    void Fields(V& v) {
        v("TransactionKey", TransactionKey);
        v("RewardJson", RewardJson);
        v("AccountId", AccountId);
        v("SessionGeneration", SessionGeneration);
        v("ReceivedAtUnix", ReceivedAtUnix);
        v("State", State);
    }
};

// The gift-code receipts of this save. Delivered receipts and pending ones older than a week
// go at the next purge; the reward ledger, not this list, is what keeps a gift paid once.
class RedeemReceiptStore : public ISaveObject {
public:
    static constexpr const char* KEY = RewardStoreKeys::RedeemReceipts;
    static constexpr int32_t RetentionDays = 7;
    static constexpr int64_t RetentionSeconds = int64_t{RetentionDays} * 24 * 60 * 60;

    std::vector<RedeemReceiptRecord> Receipts;

    // Ignores a record without a key; replaces the first record with the same key, else appends.
    void AddOrReplace(const RedeemReceiptRecord& record);
    // The first record with that key, or null.
    RedeemReceiptRecord* Find(std::string_view key);
    // False when no record has that key.
    bool MarkDelivered(std::string_view key);
    // The pending records of one account, in order; none for an empty id.
    std::vector<RedeemReceiptRecord> FindPending(std::string_view accountId) const;
    // Drops records without a key, delivered records and records older than the retention.
    // A record stamped after `nowUnix` (the device clock was turned back) is not old: it stays.
    // Returns how many went.
    size_t Purge(int64_t nowUnix);

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Receipts", Receipts);
    }
};

}  // namespace game
