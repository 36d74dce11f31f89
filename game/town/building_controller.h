#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/core/init_module.h"
#include "game/economy/reward_bundle.h"
#include "game/town/data/zone_database.h"
#include "game/town/town_saves.h"

namespace game {

class TownContent;

// The upgrades bought in every zone, the purchase rule and the zone progression steps the
// purchases fire. What a step earns (its level, dialog and reward) is written down in the frame
// of the purchase, played after PROGRESSION_DELAY and struck off in the frame its reward is
// paid; a step an earlier run left unpaid is played again at the next start.
class BuildingController {
public:
    static constexpr float PROGRESSION_DELAY = 1.8f;

    explicit BuildingController(std::vector<const ZoneData*> zones);
    ~BuildingController();
    BuildingController(const BuildingController&) = delete;
    BuildingController& operator=(const BuildingController&) = delete;

    // (zone, building id, upgrades now bought in the zone), after the purchase is saved.
    static inline engine::Event<const ZoneData&, const std::string&, int32_t> OnUpgradeCompleted;
    static inline engine::Event<const ZoneData&> OnZoneCompleted;
    // A progression step's reward, paid (and saved) just before.
    static inline engine::Event<const RewardBundle&> OnProgressionRewardPaid;
    // How a step's reward is shown: the view calls `pay` in the call (paying and saving the
    // bundle, credit first) and flies the icons after. Unset, or a view that did not pay, and
    // the reward is paid right after.
    using RewardView = std::function<void(const RewardBundle& bundle, const std::function<void()>& pay)>;
    static inline RewardView showReward;

    static bool IsInitialized() { return instance_ != nullptr; }
    static bool CanUpgrade(const ZoneData& zone, const BuildingData& building);
    static void Upgrade(const ZoneData& zone, const BuildingData& building);
    static int32_t GetBuildingStep(const ZoneData& zone, const BuildingData& building);
    static int32_t GetZoneUpgradeCount(const std::string& zoneId);
    static const std::vector<const ZoneData*>& AllZones();
    static bool CanUpgradeAnyBuilding(const ZoneData* zone);
    // The cheapest next step of the zone's buildings; -1 when none has one.
    static int32_t GetMinAvailableUpgradeCost(const ZoneData* zone);
    static bool IsZoneComplete(const ZoneData& zone);
    // Fires the zone's entry step once per save.
    static void TriggerInitialProgression(const ZoneData* zone);
    // Steps fired whose reward is not paid yet (zone id, atUpgrade), oldest first.
    static std::vector<PendingProgressionSaveData> PendingProgression();
    // Plays again the steps an earlier run fired and never paid (at board start, once the
    // pages that show them exist).
    static void ReplayUnpaidSteps();

    // The step's reward as the economy pays it (empty slots stay empty; a kind nobody
    // registered pays nothing and says so in the log).
    static RewardBundle MakeBundle(const RewardBundleData& data);

    void Unload();

private:
    struct Thought {
        std::string character;
        EmotionType emotion = EmotionType::Default;
        std::string text;
    };
    static bool Check();
    static std::string FiredKey(const std::string& zoneId, int32_t atUpgrade);
    int32_t StepOf(const std::string& key) const;
    int32_t CountZone(const ZoneData& zone) const;
    // Writes the step down as owed and queues its turn.
    void Fire(const ZoneData& zone, const ZoneProgressionStep* step, std::optional<Thought> thought);
    void Enqueue(std::string zoneId, int32_t atUpgrade, bool hasStep, std::optional<Thought> thought);
    void TriggerProgression(const std::string& zoneId, int32_t atUpgrade, bool hasStep, std::optional<Thought> thought);
    // Pays the owed step's reward and strikes it off; false when it was no longer owed.
    bool PayStep(const std::string& zoneId, int32_t atUpgrade);
    const ZoneProgressionStep* FindStep(const std::string& zoneId, int32_t atUpgrade) const;
    const ZoneData* FindZone(const std::string& zoneId) const;
    // What the save owed when this run began; replayed once.
    std::vector<PendingProgressionSaveData> leftovers_;
    void SyncTotal(const ZoneData& zone);

    static inline BuildingController* instance_ = nullptr;
    std::vector<const ZoneData*> zones_;
    std::shared_ptr<BuildingSave> save_;
    std::shared_ptr<BuildingProgressionSave> progression_;
    std::map<std::string, int32_t> buildingStepByBuilding_;
    std::map<std::string, int32_t> upgradeCountByZone_;
    engine::Subscription zoneChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class BuildingInitModule : public InitModule {
public:
    std::string zonesFile = kZoneDatabaseFile;
    std::string levelDatabaseFile = "content/level_database.json";
    std::string ModuleName() const override { return "Building"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    std::shared_ptr<const TownContent> content_;
    std::unique_ptr<BuildingController> controller_;
};

}  // namespace game
