#pragma once
#include <memory>

#include "game/economy/reward.h"

namespace game {

// One slot of a bundle: any kind of reward, or none.
struct SimpleReward {
    std::shared_ptr<Reward> reward;

    void ApplyReward() const {
        if (reward) reward->ApplyReward();
    }
    // The reward's first preview, or none.
    std::shared_ptr<const IRewardPreview> GetPreview() const {
        if (!reward) return nullptr;
        auto previews = reward->GetRewardPreviews();
        return previews.empty() ? nullptr : previews.front();
    }
};

}  // namespace game
