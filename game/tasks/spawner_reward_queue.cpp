#include "game/tasks/spawner_reward_queue.h"

#include <utility>

namespace game {

void SpawnerRewardQueue::Push(std::string typeId, int32_t grade) {
    entries_.push_back({std::move(typeId), grade});
    OnChanged.Invoke();
}

std::optional<SpawnerQueueEntry> SpawnerRewardQueue::Peek() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.back();
}

std::optional<SpawnerQueueEntry> SpawnerRewardQueue::Pop() {
    if (entries_.empty()) return std::nullopt;
    SpawnerQueueEntry top = std::move(entries_.back());
    entries_.pop_back();
    OnChanged.Invoke();
    return top;
}

void SpawnerRewardQueue::Restore(const std::vector<SpawnerQueueEntry>& saved) {
    // Loading is not a change: listeners would only write back what was just read.
    entries_ = saved;
}

}  // namespace game
