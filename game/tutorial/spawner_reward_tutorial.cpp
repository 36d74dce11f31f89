/*
 * Fits the shared card hint to the spawner card: it points at the claim button, widens the
 * spotlight to include it and finishes the tutorial on its click. The base class decides when to
 * show; this class feeds it by asking for a new try whenever the spawner queue changes. Both
 * subscriptions remember their owner, so they can be dropped from the right object later.
 */
#include "game/tutorial/spawner_reward_tutorial.h"

#include "engine/ui/button.h"
#include "engine/ui/rect_transform.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/ui/ui_spawner_reward_card.h"
#include "game/tasks/ui/ui_task_panel.h"

namespace game {

using engine::ui::RectTransform;

namespace {
engine::ui::Button* ClaimOf(UITaskCard* card) {
    auto* spawner = dynamic_cast<UISpawnerRewardCard*>(card);
    return spawner ? spawner->ClaimButton() : nullptr;
}
}  // namespace

UITaskCard* SpawnerRewardTutorial::ActiveCard() const { return UITaskPanel::ActiveSpawnerCard(); }

RectTransform* SpawnerRewardTutorial::PointTarget(UITaskCard* card) const {
    engine::ui::Button* claim = ClaimOf(card);
    return claim ? RectTransform::Of(claim->node()) : TaskCardHintTutorial::PointTarget(card);
}

std::vector<RectTransform*> SpawnerRewardTutorial::SpotlightElements(UITaskCard* card) const {
    std::vector<RectTransform*> out = TaskCardHintTutorial::SpotlightElements(card);
    if (engine::ui::Button* claim = ClaimOf(card)) out.push_back(RectTransform::Of(claim->node()));
    return out;
}

void SpawnerRewardTutorial::SubscribeEvents() { FollowQueue(); }

void SpawnerRewardTutorial::RefreshEvents() { FollowQueue(); }

void SpawnerRewardTutorial::UnsubscribeEvents() {
    if (TaskController* owner = queueOwner_.get()) owner->SpawnerQueue().OnChanged.Unsubscribe(queue_);
    queue_ = {};
    queueOwner_.reset();
}

// Called at the start and again from each TryShow of the base. It returns early if the live
// controller is already followed or there is none to follow; a replaced controller is let go
// before the new one is subscribed to.
void SpawnerRewardTutorial::FollowQueue() {
    if (!IsActive()) return;
    TaskController* live = TaskController::Instance;
    if (queueOwner_.get() == live && (queue_ || !live)) return;
    UnsubscribeEvents();
    if (!live) return;
    queueOwner_ = live;
    queue_ = live->SpawnerQueue().OnChanged.Subscribe([this] { RequestTryShow(); });
}

void SpawnerRewardTutorial::OnHighlightShown(UITaskCard* card) {
    engine::ui::Button* claim = ClaimOf(card);
    if (!claim) return;
    // The button is kept because the base clears its cached card before it calls
    // OnHighlightHidden.
    watchedClaim_ = claim;
    claimed_ = claim->onClick.Subscribe([this] { FinishTutorial(); });
}

void SpawnerRewardTutorial::OnHighlightHidden() {
    if (engine::ui::Button* claim = watchedClaim_.get()) claim->onClick.Unsubscribe(claimed_);
    watchedClaim_.reset();
    claimed_ = {};
}

}  // namespace game
