#pragma once
#include <cstdint>

#include "game/economy/reward.h"

namespace game {

// Energy added (and saved) when applied, above the cap if it comes to that: a reward is never
// cut short by a full counter.
class EnergyReward final : public Reward {
public:
    static constexpr const char* kTypeName = "EnergyReward";

    int32_t amount = 0;

    void ApplyReward() override;
    RewardPreviews GetRewardPreviews() const override;
    std::string_view TypeName() const override { return kTypeName; }
};

}  // namespace game
