/*
 * Pays an energy reward into the shared balance past its cap, and previews it as the energy icon
 * with "+amount".
 */
#include "game/economy/energy_reward.h"

#include <fmt/format.h>

#include "game/economy/energy_controller.h"

namespace game {

void EnergyReward::ApplyReward() { EnergyController::Add(amount, true); }

RewardPreviews EnergyReward::GetRewardPreviews() const {
    return {std::make_shared<RewardPreview>(EnergyController::Icon(), fmt::format("+{}", amount), 0)};
}

}  // namespace game
