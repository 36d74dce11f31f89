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
            Snapshots.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

size_t PurchaseSnapshotStore::PurgeOlderThan(int64_t nowUnix, int days) {
    const int64_t cutoff = nowUnix - static_cast<int64_t>(days) * 86400;
    return std::erase_if(Snapshots, [cutoff](const std::optional<PurchaseSnapshotRecord>& entry) {
        return IsEmptyEntry(entry) || entry->CreatedAtUnix < cutoff;
    });
}

}  // namespace game
