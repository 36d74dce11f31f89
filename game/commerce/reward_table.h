#pragma once
#include <cstdint>
#include <string>

namespace game {

// The item ids a reward may name and how each is credited. Only gems can be bought or given.
class RewardTable {
public:
    static constexpr int32_t Gems = 1;

    static bool IsSupported(int32_t itemId) { return itemId == Gems; }
    // "Gems" for 1, "Unknown" otherwise.
    static std::string GetDisplayName(int32_t itemId);

    // Credits `amount` of the item. False with the reason in `error` when nothing was credited
    // or the balance did not end where it should; `transient` then tells a refusal that may pass
    // later (no currency controller yet, gems not configured, a balance that did not move) from
    // one that never will (a bad amount, an unknown id, a total past the 32-bit range).
    static bool TryApply(int32_t itemId, int32_t amount, std::string& error, bool& transient);
    static bool TryApply(int32_t itemId, int32_t amount, std::string& error);
};

}  // namespace game
