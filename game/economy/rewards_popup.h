#pragma once
#include <functional>

#include "game/economy/reward.h"

namespace game {

// A page that lists rewards just received and says when the player closed it.
class IRewardsPopup {
public:
    virtual ~IRewardsPopup() = default;
    // True when it shows the previews and will call closeCallback once it is closed.
    virtual bool Display(const RewardPreviews& previews, std::function<void()> closeCallback) = 0;
};

// The one rewards popup of the interface, when there is one: the page registers itself when it
// is made, so nothing is shown in an interface without it.
class RewardsPopup {
public:
    static void Register(IRewardsPopup* popup);
    // A popup that goes away takes itself out; another one registered since is kept.
    static void Unregister(IRewardsPopup* popup);
    // False, and closeCallback is not kept, when there is nothing to show or no popup.
    static bool Display(const RewardPreviews& previews, std::function<void()> closeCallback = nullptr);
    static void ResetForTests();

private:
    static inline IRewardsPopup* popup_ = nullptr;
};

}  // namespace game
