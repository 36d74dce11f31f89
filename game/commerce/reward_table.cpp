#include "game/commerce/reward_table.h"

#include <limits>

#include "game/economy/currency_controller.h"

namespace game {

std::string RewardTable::GetDisplayName(int32_t itemId) { return itemId == Gems ? "Gems" : "Unknown"; }

bool RewardTable::TryApply(int32_t itemId, int32_t amount, std::string& error) {
    bool transient = false;
    return TryApply(itemId, amount, error, transient);
}

bool RewardTable::TryApply(int32_t itemId, int32_t amount, std::string& error, bool& transient) {
    error.clear();
    transient = false;
    if (amount <= 0) {
        error = "amount must be positive";
        return false;
    }
    if (!IsSupported(itemId)) {
        error = "unknown item id";
        return false;
    }
    // Asked before the facade is used: without a controller it would read 0 and log its own
    // complaint, and a paid reward must wait for the economy rather than be written off.
    if (!CurrencyController::IsInitialized()) {
        transient = true;
        error = "currency controller is not ready";
        return false;
    }
    if (CurrencyController::GetCurrency(CurrencyType::Gems) == nullptr) {
        transient = true;
        error = "gems are not configured";
        return false;
    }
    const int32_t before = CurrencyController::Get(CurrencyType::Gems);
    if (before > std::numeric_limits<int32_t>::max() - amount) {
        error = "gem total overflows";
        return false;
    }
    CurrencyController::Add(CurrencyType::Gems, amount);
    // A balance without its save object, or a listener that spends at once, would leave a
    // credit that is not what the ledger is about to record.
    if (CurrencyController::Get(CurrencyType::Gems) != before + amount) {
        transient = true;
        error = "gem balance did not rise by the amount";
        return false;
    }
    return true;
}

}  // namespace game
