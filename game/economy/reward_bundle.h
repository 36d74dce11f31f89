#pragma once
#include <memory>
#include <ranges>
#include <vector>

#include "game/economy/simple_reward.h"

namespace game {

// The rewards of a zone progression step or a level. A null slot is a slot left empty in the
// configuration; it is skipped like a slot that holds no reward.
struct RewardBundle {
    std::vector<std::shared_ptr<SimpleReward>> rewards;

    bool IsEmpty() const { return rewards.empty(); }

    // Every slot in order, each paying its reward now.
    void ApplyReward() const {
        for (const auto& slot : rewards)
            if (slot) slot->ApplyReward();
    }

    // The reward of every slot that holds one, in order, read as the range is walked; each walk
    // starts from the first slot.
    auto GetRewards() const {
        return rewards | std::views::filter([](const std::shared_ptr<SimpleReward>& slot) {
                   return slot && slot->reward;
               }) |
               std::views::transform(
                   [](const std::shared_ptr<SimpleReward>& slot) -> const std::shared_ptr<Reward>& {
                       return slot->reward;
                   });
    }
};

}  // namespace game
