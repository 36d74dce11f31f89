/*
 * Pairs one reward with one view: Init connects them, and ApplyReward pays and then notifies the
 * view.
 */
#include "game/economy/ui/single_reward.h"

#include "engine/core/log.h"

namespace game {

void SingleReward::Init() {
    if (auto* view = rewardView.get(); view && reward) view->Init(reward, this);
}

void SingleReward::ApplyReward() {
    if (!reward) return;
    reward->ApplyReward();
    // Payment has already happened here, so a missing view costs only the animation and logs a
    // warning.
    if (auto* view = rewardView.get()) {
        view->OnPurchased();
        return;
    }
    engine::LogManager::LogWarning("[SingleReward] rewardView is null for reward '" + std::string(reward->TypeName()) +
                                       "'. Assign a view in the Inspector.",
                                   engine::LogCategory::Systems);
}

}  // namespace game
