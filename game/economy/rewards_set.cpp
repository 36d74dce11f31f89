/*
 * Runs payment, restoring and previews over the set's entries in order, stepping over null ones.
 */
#include "game/economy/rewards_set.h"

namespace game {

void RewardsSet::ApplyReward() {
    for (const auto& r : rewards)
        if (r) r->ApplyReward();
    // Fires even when the set is empty, so listeners must not take it as proof that something was
    // paid.
    RewardReceived.Invoke();
}

void RewardsSet::RestoreReward() {
    for (const auto& r : rewards)
        if (r) r->RestoreReward();
}

RewardPreviews RewardsSet::GetPreviews() const {
    RewardPreviews out;
    for (const auto& r : rewards) {
        if (!r) continue;
        auto previews = r->GetRewardPreviews();
        out.insert(out.end(), previews.begin(), previews.end());
    }
    return out;
}

bool RewardsSet::AnyDisabled() const {
    for (const auto& r : rewards)
        if (r && r->CheckDisableState()) return true;
    return false;
}

}  // namespace game
