/*
 * Connects a reward set to the views that draw it and reacts when the set is paid.
 * InitializeComponents must run first: it indexes the views by type, hands out the rewards and
 * subscribes to the payment. Later, page changes and dirty marks lead to CheckDisableState, and a
 * payment leads to ShowReceived, directly or through the popup.
 */
#include "game/economy/ui/rewards_holder.h"

#include <typeinfo>

#include "engine/core/log.h"
#include "game/economy/rewards_map.h"
#include "game/economy/rewards_popup.h"
#include "game/ui/ui_page.h"

namespace game {

void RewardsHolder::InitializeComponents() {
    if (initializeRan_) return;
    // Set before the check below, so a call made without a set uses up the only attempt.
    initializeRan_ = true;
    if (!rewardSet) {
        engine::PlatformLog::Error("Rewards Set isn't linked!");
        return;
    }
    isInitialized_ = true;
    // Keyed by the view's runtime type; of two views with the same type, the later one replaces
    // the earlier.
    for (const auto& view : rewardsView)
        if (auto* v = view.get()) views_.insert_or_assign(std::type_index(typeid(*v)), view);
    for (const auto& reward : rewardSet->rewards) {
        if (!reward) continue;
        auto viewType = RewardsMap::GetView(typeid(*reward));
        if (!viewType) continue;
        if (auto* view = ViewOf(*viewType)) view->Init(reward, this);
    }
    if (rewardSet->AnyDisabled()) node()->SetActive(false);
    received_ = rewardSet->RewardReceived.Subscribe([this] { OnRewardReceived(); });
}

RewardView* RewardsHolder::ViewOf(std::type_index viewType) const {
    auto it = views_.find(viewType);
    return it == views_.end() ? nullptr : it->second.get();
}

void RewardsHolder::Init(UIPage* page) { isPageActive_ = page && page->IsPageDisplayed(); }

void RewardsHolder::OnPageStateChanged(bool active) {
    isPageActive_ = active;
    if (isInitialized_ && active) CheckDisableState();
}

void RewardsHolder::CheckDisableState() {
    if (rewardSet && rewardSet->AnyDisabled()) node()->SetActive(false);
    isDirty_ = false;
}

// A dirty mark made while the page is hidden stays set until the page is active.
void RewardsHolder::Update() {
    if (isInitialized_ && isPageActive_ && isDirty_) CheckDisableState();
}

void RewardsHolder::OnRewardReceived() {
    if (!isInitialized_) return;
    // The popup's callback holds a Ref and checks it, because the holder may be destroyed while
    // the popup is open. When Display returns false, the views are told immediately.
    if (showPopup && RewardsPopup::Display(rewardSet->GetPreviews(), [self = Ref<RewardsHolder>(this)] {
            if (auto* holder = self.get()) holder->ShowReceived();
        }))
        return;
    ShowReceived();
}

void RewardsHolder::ShowReceived() {
    rewardReceived.Invoke();
    for (const auto& view : rewardsView)
        if (auto* v = view.get()) v->OnPurchased();
}

void RewardsHolder::OnDestroy() {
    for (const auto& view : rewardsView)
        if (auto* v = view.get()) v->OnHolderDestroyed();
    if (rewardSet) rewardSet->RewardReceived.Unsubscribe(received_);
    received_ = {};
}

}  // namespace game
