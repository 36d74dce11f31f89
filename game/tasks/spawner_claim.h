#pragma once
#include <cstdint>
#include <optional>

#include "game/merge/grid/merge_cell.h"
#include "game/tasks/spawner_reward_queue.h"

namespace game {

class MergeDatabase;
class MergeFieldObject;
class MergeGrid;

// What a claim of the queue's top spawner did.
struct ClaimResult {
    enum class Status {
        Nothing,  // the queue was empty
        Placed,   // the spawner stands (invisible) on the board, the board is saved, the entry is gone
        NoSpace,  // no board or no free cell: the entry stays for another try
        Dropped,  // the catalogue lacks the type: the entry is gone and nothing was placed
    };

    // Shown at the card when the board has no room.
    static constexpr const char* kNoSpaceText = "No Space!";
    static constexpr const char* kNoSpaceFloatingText = "spawner_hint";

    Status status = Status::Nothing;
    std::optional<SpawnerQueueEntry> entry;  // the claimed entry as it was queued
    MergeFieldObject* spawned = nullptr;     // Placed only; the card makes it visible when its flight lands
    GridPosition cell{-1, -1};               // Placed only
    int32_t grade = 0;                       // the grade placed, held to the chain's grades

    bool Placed() const { return status == Status::Placed; }
};

// Places the spawner on top of the queue on the first free cell of the board. The board object
// exists and is saved before anything flies, and the entry leaves the queue in the same call, so
// a quit during the card's flight neither loses the spawner nor gives it twice.
ClaimResult ClaimTopSpawner(SpawnerRewardQueue& queue, MergeGrid* grid, const MergeDatabase& catalogue);

}  // namespace game
