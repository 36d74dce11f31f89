/*
 * Reads a spawner reward from JSON, pays it and describes its preview. Paying puts the spawner in
 * the task controller's queue first and only then asks for a popup turn, so the flight is pure
 * display and cannot affect what the player receives. Reader and payer meet through
 * RegisterSpawnerReward, which ties the type name to the reading function.
 */
#include "game/tasks/spawner_queue_reward.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "game/core/strict_config.h"
#include "game/economy/reward_reader.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_item_type_label.h"
#include "game/tasks/task_controller.h"
#include "game/ui/ui_queue_controller.h"

namespace game {

namespace {

std::shared_ptr<Reward> ReadSpawnerQueueReward(const nlohmann::json& o, const std::string& place) {
    StrictConfig::OnlyKnown(o, {"type", "spawnerTypeId", "spawnerGrade", "spawnFloatingImage"}, place);
    auto reward = std::make_shared<SpawnerQueueReward>();
    auto id = o.find("spawnerTypeId");
    // Fail must not return here: with the key missing, id is the end iterator and the read below
    // would dereference it.
    if (id == o.end() || !id->is_string())
        StrictConfig::Fail(place, "\"spawnerTypeId\" must name the spawner's item type");
    // An empty id reads: the queue refuses it with its own report when the reward is paid.
    reward->spawnerTypeId = id->get<std::string>();
    reward->spawnerGrade = RewardReader::Int(o, "spawnerGrade", place, 0, 0);
    if (auto it = o.find("spawnFloatingImage"); it != o.end()) {
        if (!it->is_boolean()) StrictConfig::Fail(place, "\"spawnFloatingImage\" must be true or false");
        reward->spawnFloatingImage = it->get<bool>();
    }
    return reward;
}

}  // namespace

void SpawnerQueueReward::ApplyReward() {
    TaskController::EnqueueSpawner(spawnerTypeId, spawnerGrade);
    // The turn may come after this reward is gone, so the callback captures copies of the fields
    // and not the reward itself.
    UIQueueController::Enqueue(UIQueuePriority::ExpFly,
                               [typeId = spawnerTypeId, grade = spawnerGrade,
                                fly = spawnFloatingImage](UIQueueController::Done done) {
                                   // The hook is looked up when the turn comes, not when the
                                   // reward is paid. Without a flight the turn has to be ended
                                   // here, or the popup queue would go on waiting for it.
                                   if (!fly || !FlySpawner) {
                                       done();
                                       return;
                                   }
                                   // The turn ends once, however often a flight reports landing.
                                   auto finished = std::make_shared<bool>(false);
                                   // The flag is shared, so every copy of this callback sees the
                                   // same one and only the first landing calls done.
                                   FlySpawner(typeId, grade, [finished, done] {
                                       if (*finished) return;
                                       *finished = true;
                                       done();
                                   });
                               });
}

RewardPreviews SpawnerQueueReward::GetRewardPreviews() const {
    const MergeDatabase* catalogue = MergeDatabase::Instance;
    // The queue places grade 0 as grade 1, so that is the picture the player is promised.
    return {std::make_shared<RewardPreview>(SpriteOf(catalogue, spawnerTypeId, std::max(1, spawnerGrade)),
                                            NewLabel(catalogue, spawnerTypeId), 0)};
}

std::string SpawnerQueueReward::NewLabel(const MergeDatabase* catalogue, const std::string& typeId) {
    if (catalogue && catalogue->HasItem(typeId))
        return MergeItemTypeLabel::GetNewLabel(catalogue->GetItem(typeId)->ItemType());
    return MergeItemTypeLabel::GetNewLabel(MergeItemType::Spawner);
}

std::string SpawnerQueueReward::SpriteOf(const MergeDatabase* catalogue, const std::string& typeId,
                                         int32_t grade) {
    if (!catalogue || !catalogue->HasItem(typeId)) return {};
    const MergeItemData* item = catalogue->GetItem(typeId);
    // A chain with no grades has to leave here: clamping between 1 and 0 is undefined, and there
    // would be no element to index.
    if (item->MaxGrade() < 1) return {};
    // Grades count from 1 and the vector from 0. In a chain of three, grade 5 is held to 3 and
    // reads index 2, while grade 0 is raised to 1 and reads index 0.
    return item->grades[static_cast<size_t>(std::clamp(grade, 1, item->MaxGrade()) - 1)].sprite.emoji;
}

void SpawnerQueueReward::ResetForTests() { FlySpawner = nullptr; }

// Has to run before any config that uses this type name is read.
void RegisterSpawnerReward() { RewardReader::RegisterKind(SpawnerQueueReward::kTypeName, &ReadSpawnerQueueReward); }

}  // namespace game
