/*
 * Keeps one table for the whole program from reward type to view type. Lookup is by exact type, so
 * a class derived from a registered reward needs its own pair.
 */
#include "game/economy/rewards_map.h"

#include "game/economy/currency_reward.h"
#include "game/economy/energy_reward.h"
#include "game/economy/ui/currency_reward_view.h"
#include "game/economy/ui/energy_reward_view.h"

namespace game {

std::map<std::type_index, std::type_index>& RewardsMap::Map() {
    static std::map<std::type_index, std::type_index> map;
    return map;
}

void RewardsMap::Register(std::type_index rewardType, std::type_index viewType) {
    // A type_index has no default value, so operator[] could not be used here.
    Map().insert_or_assign(rewardType, viewType);
}

std::optional<std::type_index> RewardsMap::GetView(std::type_index rewardType) {
    auto it = Map().find(rewardType);
    if (it == Map().end()) return std::nullopt;
    return it->second;
}

void RewardsMap::Clear() { Map().clear(); }

void GeneratedRewardsMap::Register() {
    RewardsMap::Register<CurrencyReward, CurrencyRewardView>();
    RewardsMap::Register<EnergyReward, EnergyRewardView>();
}

}  // namespace game
