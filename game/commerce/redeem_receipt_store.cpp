/*
 * Edits and searches the save's gift-code receipts by a linear scan over the transaction key.
 * Changes touch memory only, so the caller must still save them.
 */
#include "game/commerce/redeem_receipt_store.h"

namespace game {

void RedeemReceiptStore::AddOrReplace(const RedeemReceiptRecord& record) {
    if (record.TransactionKey.empty()) return;
    // The whole record is overwritten, State included, so a pending record makes a delivered one
    // pending again.
    if (RedeemReceiptRecord* existing = Find(record.TransactionKey)) {
        *existing = record;
        return;
    }
    Receipts.push_back(record);
}

// The pointer goes into Receipts, so a later append or purge can invalidate it.
RedeemReceiptRecord* RedeemReceiptStore::Find(std::string_view key) {
    if (key.empty()) return nullptr;
    for (RedeemReceiptRecord& record : Receipts)
        if (record.TransactionKey == key) return &record;
    return nullptr;
}

bool RedeemReceiptStore::MarkDelivered(std::string_view key) {
    RedeemReceiptRecord* record = Find(key);
    if (!record) return false;
    record->State = RedeemReceiptRecord::StateDelivered;
    return true;
}

std::vector<RedeemReceiptRecord> RedeemReceiptStore::FindPending(std::string_view accountId) const {
    // Returns copies, which stay valid while the caller marks or purges receipts.
    std::vector<RedeemReceiptRecord> pending;
    if (accountId.empty()) return pending;
    for (const RedeemReceiptRecord& record : Receipts)
        if (record.IsPending() && record.AccountId == accountId) pending.push_back(record);
    return pending;
}

size_t RedeemReceiptStore::Purge(int64_t nowUnix) {
    size_t removed = 0;
    // Walks backwards so that an erase shifts only entries already checked.
    for (size_t i = Receipts.size(); i-- > 0;) {
        const RedeemReceiptRecord& record = Receipts[i];
        // The limit is exclusive: at 604800 seconds a pending receipt stays, at 604801 it goes.
        const bool stale = nowUnix - record.ReceivedAtUnix > RetentionSeconds;
        if (record.TransactionKey.empty() || !record.IsPending() || stale) {
            Receipts.erase(Receipts.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    return removed;
}

}  // namespace game
