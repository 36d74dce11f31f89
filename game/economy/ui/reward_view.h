#pragma once
#include <memory>

#include "engine/core/node.h"
#include "game/economy/reward.h"
#include "game/economy/ui/reward_holder.h"

namespace game {

// Shows one reward inside a holder. Views only draw: the reward is paid by whoever applies it,
// before OnPurchased, which may only animate.
class RewardView : public engine::Component {
public:
    std::shared_ptr<Reward> reward;
    IRewardHolder* holder = nullptr;

    void Init(std::shared_ptr<Reward> reward, IRewardHolder* holder);
    virtual void OnInitialized() = 0;
    // The reward has just been paid.
    virtual void OnPurchased() {}
    // The holder goes away (the engine's own OnDestroy is the view's).
    virtual void OnHolderDestroyed() {}
    // Fills the view's fields from a reward, as an editor would; views that cannot log it.
    virtual void Populate(const std::shared_ptr<Reward>& reward);
    void MarkAsDirty();
};

}  // namespace game
