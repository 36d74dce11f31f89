#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/economy/currency_amount.h"
#include "game/town/character_data.h"
#include "game/town/data/random_progression_task_pool.h"

namespace game {

// Level and bar fraction a progression step raises the player to.
struct LevelProgress {
    int32_t level = 0;
    float progress = 0;
};

// The reward kinds a bundle may hold, kept as plain records: the economy turns them into
// the rewards that pay out.
enum class RewardDataKind : int32_t { Currency = 0, Energy = 1, SpawnerQueue = 2 };

struct RewardData {
    RewardDataKind kind = RewardDataKind::Currency;
    std::vector<CurrencyAmount> currencies;  // Currency
    std::string analyticsSource;             // Currency
    int32_t amount = 0;                      // Energy
    std::string spawnerTypeId;               // SpawnerQueue
    int32_t spawnerGrade = 0;                // SpawnerQueue
    bool spawnFloatingImage = true;          // SpawnerQueue
};

// Slots in order; an empty slot pays nothing.
struct RewardBundleData {
    std::vector<std::optional<RewardData>> rewards;
    bool IsEmpty() const { return rewards.empty(); }
};

// What a character thinks aloud when a building step is finished.
struct BuildingCompletionThought {
    std::string character;  // character id; empty = none
    EmotionType emotion = EmotionType::Default;
    std::string text;
};

struct UpgradeStepData {
    int32_t cost = 0;              // coins
    std::string upgradedSprite;    // emoji shown from this step on
    std::optional<BuildingCompletionThought> completionThought;

    bool HasCompletionThought() const { return completionThought && !completionThought->text.empty(); }
};

struct BuildingData {
    std::string buildingId;  // unique within its zone
    std::string buildingName;
    std::string defaultSprite;
    std::vector<UpgradeStepData> upgrades;

    int32_t MaxUpgrades() const { return static_cast<int32_t>(upgrades.size()); }
};

// The zone's town view: its buildings in order.
struct ZoneTemplate {
    std::vector<BuildingData> buildings;
};

enum class ProgressionTaskAddMode : int32_t { Sequential = 0, Parallel = 1 };

struct ProgressionTaskEntry {
    ProgressionTaskAddMode addMode = ProgressionTaskAddMode::Sequential;
    std::shared_ptr<const ClientOrderTaskDefinition> task;
};

struct ZoneProgressionStep {
    int32_t atUpgrade = 0;  // 0 = on entering the zone
    std::optional<LevelProgress> targetLevel;
    std::string dialog;  // dialog id; empty = none
    std::optional<RewardBundleData> reward;
    std::optional<std::vector<ProgressionTaskEntry>> sequentialTasks;
    std::optional<RandomProgressionTaskPool> randomTasks;

    bool HasTargetLevel() const { return targetLevel && targetLevel->level > 0; }
    bool HasDialog() const { return !dialog.empty(); }
};

struct ZoneData {
    std::string zoneId;  // part of save keys, task ids and building keys: never rename
    std::string zoneName;
    int32_t minLevelToUnlock = 1;
    std::string backgroundSprite;
    std::string zonePreview;
    std::optional<ZoneTemplate> zoneTemplate;
    std::vector<ZoneProgressionStep> progression;

    int32_t TotalUpgrades() const;
    // The first step in array order firing at exactly `n` upgrades, else null.
    const ZoneProgressionStep* GetStepAt(int32_t n) const;
    const BuildingData* GetBuilding(const std::string& buildingId) const;
};

// zone id + "_" + building id: the building's key in the save.
std::string BuildingKey(const std::string& zoneId, const std::string& buildingId);

}  // namespace game
