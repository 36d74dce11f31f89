#pragma once

namespace game {

// The save keys of the commerce stores. They live in the main save file, so they travel with the
// cloud copy and are what an account takes along when it signs out.
struct RewardStoreKeys {
    static constexpr const char* Ledger = "sdk_reward_ledger";
    static constexpr const char* PurchaseSnapshots = "sdk_purchase_snapshots";
    static constexpr const char* RedeemReceipts = "sdk_redeem_receipts";
};

}  // namespace game
