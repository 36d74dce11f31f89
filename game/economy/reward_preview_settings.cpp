/*
 * Orders the pictures by their upper limit, then finds one by a first-match scan, so GetSprite
 * relies on the order Init leaves.
 */
#include "game/economy/reward_preview_settings.h"

#include <algorithm>

namespace game {

void RewardPreviewSettings::Init(const std::string& currencyIcon) {
    currencyIcon_ = currencyIcon;
    std::stable_sort(overrides.begin(), overrides.end(),
                     [](const Override& a, const Override& b) { return a.maxAmount < b.maxAmount; });
}

const std::string& RewardPreviewSettings::GetSprite(int32_t amount) const {
    if (overrides.empty()) return DefaultSprite();
    // With limits 10 and 50, an amount of 10 takes the second.
    for (const auto& o : overrides)
        if (o.maxAmount > amount) return o.sprite;
    return overrides.back().sprite;
}

}  // namespace game
