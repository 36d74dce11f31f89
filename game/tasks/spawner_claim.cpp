#include "game/tasks/spawner_claim.h"

#include <algorithm>
#include <fmt/format.h>

#include "engine/core/log.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"

namespace game {

ClaimResult ClaimTopSpawner(SpawnerRewardQueue& queue, MergeGrid* grid, const MergeDatabase& catalogue) {
    ClaimResult result;
    result.entry = queue.Peek();
    if (!result.entry) return result;
    const SpawnerQueueEntry& entry = *result.entry;

    if (!catalogue.HasItem(entry.TypeId)) {
        // Content that went away, or a misspelt reward: it can never be placed, and keeping it
        // would hold every spawner queued before it behind it.
        engine::LogManager::LogError(fmt::format(
            "[UISpawnerRewardCard] Unknown spawner typeId '{}' — dropping queue entry, check the reward config.",
            entry.TypeId));
        queue.Pop();
        result.status = ClaimResult::Status::Dropped;
        return result;
    }

    MergeCell* cell = grid ? grid->FindAnyEmpty() : nullptr;
    if (!cell) {
        result.status = ClaimResult::Status::NoSpace;
        return result;
    }

    const MergeItemData* item = catalogue.GetItem(entry.TypeId);
    // A saved grade from before a chain got shorter, or a reward that asks for more than the
    // chain has, still gives the player the best spawner there is.
    result.grade = std::clamp(entry.Grade, 1, std::max(1, item->MaxGrade()));
    MergeFieldObject* spawned =
        grid->SpawnObject(item, result.grade, cell->Position.x, cell->Position.y, false, false);
    if (!spawned) {
        result.status = ClaimResult::Status::NoSpace;
        return result;
    }
    if (MergeController::Instance) MergeController::Instance->SyncSaveData();
    queue.Pop();
    result.status = ClaimResult::Status::Placed;
    result.spawned = spawned;
    result.cell = cell->Position;
    return result;
}

}  // namespace game
