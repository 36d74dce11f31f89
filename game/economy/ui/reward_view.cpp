/*
 * Stores a view's reward and holder, and passes its change reports on to that holder.
 */
#include "game/economy/ui/reward_view.h"

#include <typeinfo>

#include "engine/core/log.h"
#include "game/ui/ui_page.h"

namespace game {

void RewardView::Init(std::shared_ptr<Reward> r, IRewardHolder* h) {
    // Both fields are set before OnInitialized, so an override can already read them.
    reward = std::move(r);
    holder = h;
    OnInitialized();
}

void RewardView::Populate(const std::shared_ptr<Reward>&) {
    engine::LogManager::LogWarning(
        "[" + ShortTypeName(typeid(*this)) +
            "] Populate() is not overridden. View fields will not be pre-filled by the editor.",
        engine::LogCategory::Systems);
}

void RewardView::MarkAsDirty() {
    if (holder) holder->MarkAsDirty();
}

}  // namespace game
