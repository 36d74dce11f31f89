#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/core/init_module.h"
#include "game/economy/experience_database.h"
#include "game/economy/experience_save.h"

namespace game {

// The player's level (from 1) and the fill of its bar. Only zone progression steps move them, by
// granting a target level and progress; levels never go down and the bar never goes back within
// a level. Every level passed pays its bundle: rewards of other kinds (spawners) at once, coins
// and energy when the level-up popup closes. Those owed coins and energy are written down in the
// frame of the level change and struck off in the frame they are paid, so they are paid exactly
// once whatever happens to the game in between.
class ExperienceController {
public:
    explicit ExperienceController(const ExperienceDatabase& database);
    ~ExperienceController();
    ExperienceController(const ExperienceController&) = delete;
    ExperienceController& operator=(const ExperienceController&) = delete;

    // (level reached, its bundle or null), once per level passed, in ascending order, before
    // the level itself is set.
    static inline engine::Event<int32_t, const RewardBundle*> OnLevelUp;
    // After every change of level or bar; CurrentLevel() is then the absolute level, so a view
    // catching up reads it rather than counting OnLevelUp calls.
    static inline engine::Event<> OnProgressChanged;

    static bool IsInitialized() { return instance_ != nullptr; }
    // 1 and 0 before loading.
    static int32_t CurrentLevel() { return currentLevel_; }
    static float CurrentLevelProgress() { return currentLevelProgress_; }
    static std::string ExpIcon();
    static std::string AppearAudioClip();
    static std::string CollectAudioClip();
    static const RewardBundle* GetLevelReward(int32_t level);

    // Raises the player to (level, progress); false, changing nothing, without a controller, for
    // a level of 0 or below, or for a target not above where the player is.
    static bool GrantLevelProgress(int32_t level, float progress);

    // The levels whose coins and energy are still owed, oldest first.
    static std::vector<int32_t> PendingRewardLevels();
    // Pays the coins and energy owed for `level` and strikes it off, all in this frame; a reward
    // is paid whether or not it shows anything in a list. False when nothing is owed for it.
    static bool PayLevelReward(int32_t level);

    // Clears the instance and every listener of both events.
    void Unload();

    // The state kept in statics, as before loading, with no listener.
    static void ResetForTests();

private:
    static bool Check();
    // Pays what an earlier run left owed; kept for later when the balances are not there.
    void PayLeftovers();

    static inline ExperienceController* instance_ = nullptr;
    static inline int32_t currentLevel_ = 1;
    static inline float currentLevelProgress_ = 0;
    ExperienceDatabase database_;
    std::shared_ptr<ExperienceSave> save_;
    std::shared_ptr<ExperiencePendingRewardsSave> pending_;
};

class ExperienceInitModule : public InitModule {
public:
    std::string databaseFile = "config/experience.json";
    std::string ModuleName() const override { return "Experience"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    ExperienceDatabase database_;
    std::unique_ptr<ExperienceController> controller_;
};

// The "Experience" entry of the module catalogue.
void RegisterExperienceModule();
// The automation snapshot's "experience" section: {level, progress, pendingRewards}.
void RegisterExperienceAutomation();

}  // namespace game
