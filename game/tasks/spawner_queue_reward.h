#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "game/economy/reward.h"

namespace game {

class MergeDatabase;

// A spawner for the board. It is not placed at once: it waits in the task controller's spawner
// queue until the player claims it from the task panel, so a full board never loses it.
class SpawnerQueueReward final : public Reward {
public:
    static constexpr const char* kTypeName = "SpawnerQueueReward";

    std::string spawnerTypeId;
    // 0 (the default) and 1 both queue grade 1; the picture that flies uses this value as is.
    int32_t spawnerGrade = 0;
    bool spawnFloatingImage = true;

    // Flies the spawner's picture to the town page's way back to the board and calls onDone when
    // it lands, or at once when it cannot fly. It gets the grade as configured: 0 has no picture,
    // so nothing flies. The economy's fly controller cannot know the board's catalogue, so the
    // scene, which knows both, sets this; unset, the popup turn ends at once.
    using FlySpawnerHook =
        std::function<void(const std::string& typeId, int32_t grade, std::function<void()> onDone)>;
    static inline FlySpawnerHook FlySpawner;

    // Queues the spawner (saved in this frame), then asks the popup queue for a turn to show it.
    void ApplyReward() override;
    // The spawner's picture (none when the catalogue lacks it) under its new-item label.
    RewardPreviews GetRewardPreviews() const override;
    std::string_view TypeName() const override { return kTypeName; }

    // The label over a spawner reward of this type: its category's new-item label, or the
    // spawner's when the catalogue does not know the id (or there is no catalogue).
    static std::string NewLabel(const MergeDatabase* catalogue, const std::string& typeId);
    // The emoji of the type at that grade, held to the chain's grades; empty when the catalogue
    // lacks the type or the grade has no picture.
    static std::string SpriteOf(const MergeDatabase* catalogue, const std::string& typeId, int32_t grade);

    static void ResetForTests();
};

// Teaches the reward reader {"type": "SpawnerQueueReward", "spawnerTypeId": ..., "spawnerGrade":
// ..., "spawnFloatingImage": ...}; the orders' registration calls it.
void RegisterSpawnerReward();

}  // namespace game
