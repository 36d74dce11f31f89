#include "game/commerce/commerce_registration.h"

#include <string>

#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/ui/store_registration.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"

namespace game {

void RegisterCommerce() {
    SaveKeyMap::Register<RewardLedger>(std::string(SaveTypeKeys::kRewardLedger));
    SaveKeyMap::Register<PurchaseSnapshotStore>(std::string(SaveTypeKeys::kPurchaseSnapshotStore));
    SaveKeyMap::Register<RedeemReceiptStore>(std::string(SaveTypeKeys::kRedeemReceiptStore));
    RegisterStoreScreen();
}

// Reward parsing, the ledger and delivery keep no state outside the save; the store screen keeps
// its button lock and the energy popup's hook.
void ResetCommerceForTests() { ResetStoreScreenForTests(); }

}  // namespace game
