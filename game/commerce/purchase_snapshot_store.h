#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/commerce/reward_store_keys.h"
#include "game/save/save_object.h"

namespace game {

struct PurchaseRewardRecord {
    int32_t ItemId = 0;
    int32_t Amount = 0;

    template <class V>
    void Fields(V& v) {
        v("ItemId", ItemId);
        v("Amount", Amount);
    }
};

// What one purchase attempt was meant to grant, written to disk before the host is asked to take
// the payment: the verified result that comes back (maybe in a later run) is checked against it
// and paid from it, never from what the result itself claims.
struct PurchaseSnapshotRecord {
    // 128 secure random bits, 32 lower-case hex digits.
    std::string ClientPurchaseId;
    std::string ProductId;
    // The account that bought (SdkDiagnostics::AccountId), never the user id itself.
    std::string AccountId;
    // The host session the attempt was made in: a result from another session is never taken for
    // the attempt the player is looking at.
    int32_t SessionGeneration = 0;
    std::string PriceUsd;
    int32_t ConfigRevision = 0;
    int64_t CreatedAtUnix = 0;
    std::vector<PurchaseRewardRecord> Rewards;

    template <class V>
    void Fields(V& v) {
        v("ClientPurchaseId", ClientPurchaseId);
        v("ProductId", ProductId);
        v("AccountId", AccountId);
        v("SessionGeneration", SessionGeneration);
        v("PriceUsd", PriceUsd);
        v("ConfigRevision", ConfigRevision);
        v("CreatedAtUnix", CreatedAtUnix);
        v("Rewards", Rewards);
    }
};

// The purchase records still waiting for their result, oldest first. A null entry (an older
// save, a hand-edited file) is kept until the next purge rather than refused on load.
class PurchaseSnapshotStore : public ISaveObject {
public:
    static constexpr const char* KEY = RewardStoreKeys::PurchaseSnapshots;
    static constexpr int RetentionDays = 7;

    std::vector<std::optional<PurchaseSnapshotRecord>> Snapshots;

    void Add(PurchaseSnapshotRecord record);
    // Newest first: an id is only ever reused by a damaged save, and then the latest attempt is
    // the one the player made. Null for an empty id or none found.
    PurchaseSnapshotRecord* Find(std::string_view clientPurchaseId);
    bool Remove(std::string_view clientPurchaseId);
    // Drops empty entries and records created more than `days` before `nowUnix`. A record dated
    // after `nowUnix` stays: the device clock went back, and the result may still come. Returns
    // how many entries went.
    size_t PurgeOlderThan(int64_t nowUnix, int days = RetentionDays);

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Snapshots", Snapshots);
    }
};

}  // namespace game
