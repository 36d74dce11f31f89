#pragma once
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/core/ref.h"
#include "game/economy/rewards_set.h"
#include "game/economy/ui/reward_holder.h"
#include "game/economy/ui/reward_view.h"

namespace game {

class UIPage;

// A page element that shows a reward set through its views (each reward goes to the view of
// the type RewardsMap names for it) and, when the set is paid, shows what was received: in the
// rewards popup when there is one, else by telling its views at once. It hides itself while a
// reward says its element should be hidden.
class RewardsHolder : public engine::Component, public IRewardHolder {
public:
    std::shared_ptr<RewardsSet> rewardSet;
    std::vector<Ref<RewardView>> rewardsView;
    // After the set is paid and its popup, if any, is closed.
    engine::Event<> rewardReceived;
    bool showPopup = true;

    // Runs once; without a set it logs and leaves the holder uninitialised.
    void InitializeComponents();
    // Takes the page's shown state.
    void Init(UIPage* page);
    void OnPageStateChanged(bool active);

    bool IsInitialized() const { return isInitialized_; }
    bool IsDirty() const override { return isDirty_; }
    void MarkAsDirty() override { isDirty_ = true; }
    // The view given the rewards of that view type, if the holder has one.
    RewardView* ViewOf(std::type_index viewType) const;

    void Update() override;
    void OnDestroy() override;

protected:
    void OnRewardReceived();
    // Hides the element when a reward asks for it, and clears the dirty flag.
    void CheckDisableState();

private:
    void ShowReceived();

    bool isPageActive_ = false;
    bool isInitialized_ = false;
    bool isDirty_ = false;
    bool initializeRan_ = false;
    std::map<std::type_index, Ref<RewardView>> views_;
    engine::Subscription received_;
};

}  // namespace game
