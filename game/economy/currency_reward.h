#pragma once
#include <string>
#include <vector>

#include "game/economy/currency_amount.h"
#include "game/economy/reward.h"

namespace game {

// Coins and gems, each amount added to its balance (and saved) when applied.
class CurrencyReward final : public Reward {
public:
    static constexpr const char* kTypeName = "CurrencyReward";
    static constexpr int32_t kPreviewSortingOrder = 10;

    std::vector<CurrencyAmount> currencies;
    std::string analyticsSource;

    void ApplyReward() override;
    // One per amount, pictured by the currency's preview settings when it has them.
    RewardPreviews GetRewardPreviews() const override;
    std::string_view TypeName() const override { return kTypeName; }

    // The first amount of that currency, or 0.
    int32_t GetAmount(CurrencyType type) const;
};

}  // namespace game
