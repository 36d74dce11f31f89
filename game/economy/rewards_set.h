#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/economy/reward.h"

namespace game {

// A configured list of rewards that a page element pays out as one product (a priced pack, a
// gift). A null entry is a slot left empty and is skipped.
class RewardsSet {
public:
    std::vector<std::shared_ptr<Reward>> rewards;
    std::string notes;  // for whoever edits the set
    // After every ApplyReward, once everything is paid.
    engine::Event<> RewardReceived;

    void ApplyReward();
    void RestoreReward();
    // Every reward's previews in order.
    RewardPreviews GetPreviews() const;
    bool AnyDisabled() const;
};

}  // namespace game
