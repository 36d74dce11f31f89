/*
 * Forwards previews to the one registered popup. The popup is held as a raw pointer, so it must
 * unregister before it is destroyed.
 */
#include "game/economy/rewards_popup.h"

#include "engine/core/log.h"

namespace game {

void RewardsPopup::Register(IRewardsPopup* popup) { popup_ = popup; }

void RewardsPopup::Unregister(IRewardsPopup* popup) {
    if (popup_ == popup) popup_ = nullptr;
}

bool RewardsPopup::Display(const RewardPreviews& previews, std::function<void()> closeCallback) {
    // Tested before the popup, so an empty list logs no warning.
    if (previews.empty()) return false;
    if (!popup_) {
        engine::LogManager::LogWarning("[RewardsPopup] No IRewardsPopup registered. Skipping popup display.",
                                       engine::LogCategory::Systems);
        return false;
    }
    return popup_->Display(previews, std::move(closeCallback));
}

void RewardsPopup::ResetForTests() { popup_ = nullptr; }

}  // namespace game
