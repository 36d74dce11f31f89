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

// A record that aged out unpaid: a result that still comes for it is refused (refunded) instead of
// being left open for ever, which a result for a purchase made on another device must be.
struct ExpiredPurchaseRecord {
    std::string ClientPurchaseId;
    std::string AccountId;
    int64_t ExpiredAtUnix = 0;

    template <class V>
    void Fields(V& v) {
        v("ClientPurchaseId", ClientPurchaseId);
        v("AccountId", AccountId);
        v("ExpiredAtUnix", ExpiredAtUnix);
    }
};

// The purchase records still waiting for their result, oldest first. A null entry (an older
// save, a hand-edited file) is kept until the next purge rather than refused on load.
class PurchaseSnapshotStore : public ISaveObject {
public:
    static constexpr const char* KEY = RewardStoreKeys::PurchaseSnapshots;
    static constexpr int RetentionDays = 7;
    // How long, and how many, aged-out ids are remembered: a host re-delivers at every start, so a
    // late result comes within days of the purge, not months.
    static constexpr int ExpiredRetentionDays = 90;
    static constexpr size_t MaxExpired = 256;

    std::vector<std::optional<PurchaseSnapshotRecord>> Snapshots;
    std::vector<ExpiredPurchaseRecord> Expired;

    void Add(PurchaseSnapshotRecord record);
    // Newest first: an id is only ever reused by a damaged save, and then the latest attempt is
    // the one the player made. Null for an empty id or none found.
    PurchaseSnapshotRecord* Find(std::string_view clientPurchaseId);
    bool Remove(std::string_view clientPurchaseId);
    // Drops empty entries and records created more than `days` before `nowUnix`. A record dated
    // after `nowUnix` stays: the device clock went back, and the result may still come. Returns
    // how many entries went. Aged-out records are remembered in Expired (bounded).
    size_t PurgeOlderThan(int64_t nowUnix, int days = RetentionDays);
    // Whether this account's attempt with that id aged out here.
    bool WasExpired(std::string_view clientPurchaseId, std::string_view accountId) const;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Snapshots", Snapshots);
        v("Expired", Expired);
    }
};

}  // namespace game
