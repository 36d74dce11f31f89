#pragma once
#include <memory>

#include "engine/core/node.h"
#include "game/core/ref.h"
#include "game/economy/reward.h"
#include "game/economy/ui/reward_holder.h"
#include "game/economy/ui/reward_view.h"

namespace game {

// One reward with its one view, for a page that offers a single thing (a gift button).
class SingleReward : public engine::Component, public IRewardHolder {
public:
    std::shared_ptr<Reward> reward;
    Ref<RewardView> rewardView;

    // Gives the view the reward (when both exist).
    void Init();
    // Pays the reward, then lets the view show it.
    void ApplyReward();

    bool IsDirty() const override { return false; }
    void MarkAsDirty() override {}
};

}  // namespace game
