/*
 * Both entry points go through ShowAmount, where the cast yields null for no reward or another
 * kind, and the text then stays as it was.
 */
#include "game/economy/ui/energy_reward_view.h"

#include <fmt/format.h>

#include "engine/ui/text.h"
#include "game/economy/energy_reward.h"

namespace game {

void EnergyRewardView::ShowAmount(const Reward* shown) {
    const auto* energy = dynamic_cast<const EnergyReward*>(shown);
    if (energy && amountText) amountText->text = fmt::format("+{}", energy->amount);
}

void EnergyRewardView::OnInitialized() { ShowAmount(reward.get()); }

void EnergyRewardView::Populate(const std::shared_ptr<Reward>& r) { ShowAmount(r.get()); }

}  // namespace game
