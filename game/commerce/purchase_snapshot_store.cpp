/*
 * Keeps the unpaid purchase records in a list that Add extends at the back, so Find and Remove
 * walk it backwards and meet the newest match first. PurgeOlderThan moves aged records into the
 * bounded Expired list, which WasExpired searches by id and account together. These methods change
 * memory; none of them commits the save.
 */
#include "game/commerce/purchase_snapshot_store.h"

#include <utility>

namespace game {

namespace {

bool IsEmptyEntry(const std::optional<PurchaseSnapshotRecord>& entry) {
    return !entry || entry->ClientPurchaseId.empty();
}

}  // namespace

void PurchaseSnapshotStore::Add(PurchaseSnapshotRecord record) { Snapshots.emplace_back(std::move(record)); }

PurchaseSnapshotRecord* PurchaseSnapshotStore::Find(std::string_view clientPurchaseId) {
    if (clientPurchaseId.empty()) return nullptr;
    for (auto it = Snapshots.rbegin(); it != Snapshots.rend(); ++it)
        if (*it && (*it)->ClientPurchaseId == clientPurchaseId) return &**it;
    return nullptr;
}

bool PurchaseSnapshotStore::Remove(std::string_view clientPurchaseId) {
    if (clientPurchaseId.empty()) return false;
    for (auto it = Snapshots.rbegin(); it != Snapshots.rend(); ++it) {
        if (*it && (*it)->ClientPurchaseId == clientPurchaseId) {
            // A reverse iterator's base() points one element past the one it names, so it is
            // advanced first to get the forward iterator of the match itself.
            Snapshots.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

size_t PurchaseSnapshotStore::PurgeOlderThan(int64_t nowUnix, int days) {
    const int64_t cutoff = nowUnix - static_cast<int64_t>(days) * 86400;
    const size_t removed = std::erase_if(Snapshots, [&](const std::optional<PurchaseSnapshotRecord>& entry) {
        if (IsEmptyEntry(entry)) return true;
        // With nowUnix 1000000 and 7 days the cutoff is 395200: a record created at 395200 stays,
        // one from 395199 goes.
        if (entry->CreatedAtUnix >= cutoff) return false;
        Expired.push_back(ExpiredPurchaseRecord{entry->ClientPurchaseId, entry->AccountId, nowUnix});
        return true;
    });
    const int64_t forgetBefore = nowUnix - static_cast<int64_t>(ExpiredRetentionDays) * 86400;
    std::erase_if(Expired, [forgetBefore](const ExpiredPurchaseRecord& e) { return e.ExpiredAtUnix < forgetBefore; });
    // Entries are appended, so cutting from the front forgets the ones remembered longest: 260
    // entries lose the first 4.
    if (Expired.size() > MaxExpired)
        Expired.erase(Expired.begin(), Expired.begin() + static_cast<std::ptrdiff_t>(Expired.size() - MaxExpired));
    return removed;
}

bool PurchaseSnapshotStore::WasExpired(std::string_view clientPurchaseId, std::string_view accountId) const {
    if (clientPurchaseId.empty()) return false;
    for (const ExpiredPurchaseRecord& e : Expired)
        if (e.ClientPurchaseId == clientPurchaseId && e.AccountId == accountId) return true;
    return false;
}

}  // namespace game
