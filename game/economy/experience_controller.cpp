/*
 * Moves the player's level and bar forward and settles the rewards of the levels passed. A grant
 * first records the new level and the owed levels in the save objects, then pays the immediate
 * rewards and raises OnLevelUp level by level, and only then updates the static level and raises
 * OnProgressChanged. Owed coins and energy leave through PayLevelReward, which the constructor
 * also uses for what an earlier run left. The static calls work on the one registered controller,
 * so it has to exist before anything is granted or paid.
 */
#include "game/economy/experience_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/automation/automation_state.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "game/core/content_errors.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_reward.h"
#include "game/economy/energy_controller.h"
#include "game/economy/energy_reward.h"
#include "game/save/save_controller.h"

namespace game {

namespace {
constexpr const char* kNotInitialized =
    "[ExperienceController]: Not initialized. Add ExperienceInitModule to the ProjectInitSettings modules list.";

// Coins and energy wait for the level-up popup; every other kind is paid at the level-up.
bool IsDeferred(const Reward& reward) {
    return reward.TypeName() == CurrencyReward::kTypeName || reward.TypeName() == EnergyReward::kTypeName;
}

// Whether every deferred reward of the bundle has its balance to go to, so that striking the
// level off never drops a reward that could not be paid.
bool CanPayDeferred(const RewardBundle& bundle) {
    for (const auto& reward : bundle.GetRewards()) {
        if (reward->TypeName() == CurrencyReward::kTypeName && !CurrencyController::IsInitialized()) return false;
        if (reward->TypeName() == EnergyReward::kTypeName && !EnergyController::IsInitialized()) return false;
    }
    return true;
}

// A level without coins or energy is never written down as owed, so the pending list holds only
// levels that PayLevelReward has something to pay for.
bool HasDeferred(const RewardBundle* bundle) {
    if (!bundle) return false;
    for (const auto& reward : bundle->GetRewards())
        if (IsDeferred(*reward)) return true;
    return false;
}
}  // namespace

ExperienceController::ExperienceController(const ExperienceDatabase& database) : database_(database) {
    // A second controller stays inert: the static calls keep serving the first, and its destructor
    // leaves the first registered because instance_ is not itself.
    if (instance_) {
        engine::LogManager::LogWarning("[ExperienceController]: Already initialized.");
        return;
    }
    instance_ = this;
    save_ = SaveController::GetSaveObject<ExperienceSave>(ExperienceSave::KEY);
    if (!save_) save_ = std::make_shared<ExperienceSave>();  // no save controller: a level that lives for the run
    pending_ = SaveController::GetSaveObject<ExperiencePendingRewardsSave>(ExperiencePendingRewardsSave::KEY);
    if (!pending_) pending_ = std::make_shared<ExperiencePendingRewardsSave>();

    bool changed = false;
    if (save_->CurrentLevel < 1) {
        engine::PlatformLog::Warning("[ExperienceController]: The saved level was below 1; starting from level 1.");
        save_->CurrentLevel = 1;
        changed = true;
    }
    const float progress = save_->CurrentLevelProgress;
    if (!std::isfinite(progress) || progress < 0 || progress > 1) {
        engine::PlatformLog::Warning("[ExperienceController]: The saved level bar was outside 0 to 1; clamped.");
        // A bar of 1.4 becomes 1 and one of -0.2 becomes 0; NaN and infinity are caught separately
        // and become 0, since clamping cannot bring NaN into range.
        save_->CurrentLevelProgress = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
        changed = true;
    }
    // A level below 2 pays nothing, a level above the player's was never reached, and a level
    // is owed at most once.
    std::vector<int32_t> owed;
    for (int32_t level : pending_->Levels)
        if (level >= 2 && level <= save_->CurrentLevel && std::find(owed.begin(), owed.end(), level) == owed.end())
            owed.push_back(level);
    // With a saved level of 5, an owed list of 3, 3, 1, 7 shrinks to just 3. The save is marked
    // only when something was really dropped.
    if (owed != pending_->Levels) {
        pending_->Levels = std::move(owed);
        changed = true;
    }
    currentLevel_ = save_->CurrentLevel;
    currentLevelProgress_ = save_->CurrentLevelProgress;
    if (changed) SaveController::MarkAsSaveIsRequired();
    // This comes last because PayLevelReward works through instance_ and trusts the pending list,
    // so both must be in place and cleaned up by now.
    PayLeftovers();
}

ExperienceController::~ExperienceController() {
    if (instance_ == this) Unload();
}

void ExperienceController::Unload() {
    // A repeated call, or one on a controller that never registered, must not clear the listeners
    // of the one in use.
    if (instance_ != this) return;
    instance_ = nullptr;
    OnLevelUp.Clear();
    OnProgressChanged.Clear();
}

void ExperienceController::ResetForTests() {
    // The controller object itself is not destroyed; its destructor later finds that it is no
    // longer registered and does nothing.
    instance_ = nullptr;
    currentLevel_ = 1;
    currentLevelProgress_ = 0;
    OnLevelUp.Clear();
    OnProgressChanged.Clear();
}

bool ExperienceController::Check() {
    if (instance_) return true;
    engine::PlatformLog::Error(kNotInitialized);
    return false;
}

std::string ExperienceController::ExpIcon() { return instance_ ? instance_->database_.expIcon : std::string(); }
std::string ExperienceController::AppearAudioClip() {
    return instance_ ? instance_->database_.appearAudioClip : std::string();
}
std::string ExperienceController::CollectAudioClip() {
    return instance_ ? instance_->database_.collectAudioClip : std::string();
}
const RewardBundle* ExperienceController::GetLevelReward(int32_t level) {
    // The pointer leads into the controller's own copy of the table, so it must not be kept beyond
    // the controller's life.
    return instance_ ? instance_->database_.GetLevelReward(level) : nullptr;
}

bool ExperienceController::GrantLevelProgress(int32_t level, float progress) {
    if (!Check()) return false;
    if (level <= 0 || !std::isfinite(progress)) return false;
    progress = std::clamp(progress, 0.0f, 1.0f);
    // From level 4 with the bar at 0.6, the targets (4, 0.6) and (3, 1) are refused, while (4,
    // 0.7) and (5, 0) go through: a higher level may start with a lower bar.
    if (level < currentLevel_ || (level == currentLevel_ && progress <= currentLevelProgress_)) return false;

    auto& self = *instance_;
    // Kept because both loops walk the levels after it: going from 3 to 5 handles 4 and 5, and a
    // grant that only moves the bar handles none.
    const int32_t from = currentLevel_;
    // Everything owed and the level itself are written in this frame, before any listener runs,
    // so that a listener that throws or a kill right after cannot lose or repeat a payment.
    for (int32_t l = from + 1; l <= level; ++l)
        if (HasDeferred(self.database_.GetLevelReward(l))) self.pending_->Levels.push_back(l);
    self.save_->CurrentLevel = level;
    self.save_->CurrentLevelProgress = progress;
    SaveController::MarkAsSaveIsRequired();

    for (int32_t l = from + 1; l <= level; ++l) {
        const RewardBundle* bundle = self.database_.GetLevelReward(l);
        if (bundle)
            for (const auto& reward : bundle->GetRewards())
                if (!IsDeferred(*reward)) reward->ApplyReward();
        engine::Checkpoint::Log("Level up: " + std::to_string(l));
        // Listeners still read the old level from CurrentLevel() here, but the level they are told
        // about is already in the pending list, so they can call PayLevelReward for it.
        OnLevelUp.Invoke(l, bundle);
    }
    // Both statics are set before the event, because its listeners, such as the header badge,
    // compare them with what they show.
    currentLevel_ = level;
    currentLevelProgress_ = progress;
    OnProgressChanged.Invoke();
    return true;
}

std::vector<int32_t> ExperienceController::PendingRewardLevels() {
    return instance_ ? instance_->pending_->Levels : std::vector<int32_t>{};
}

bool ExperienceController::PayLevelReward(int32_t level) {
    if (!Check()) return false;
    auto& levels = instance_->pending_->Levels;
    const auto it = std::find(levels.begin(), levels.end(), level);
    if (it == levels.end()) return false;
    const RewardBundle* bundle = instance_->database_.GetLevelReward(level);
    // A level whose bundle is null has nothing to pay and is still struck off below, so it does
    // not stay owed forever.
    if (bundle && !CanPayDeferred(*bundle)) {
        engine::PlatformLog::Warning("[ExperienceController]: The balances of a level reward are missing; kept owed.");
        return false;
    }
    // Struck off before paying, so a call for the same level made while the rewards are applied
    // finds nothing owed and cannot pay twice. The iterator is also used before a reward can
    // change the list.
    levels.erase(it);
    if (bundle)
        for (const auto& reward : bundle->GetRewards())
            if (IsDeferred(*reward)) reward->ApplyReward();
    SaveController::MarkAsSaveIsRequired();
    return true;
}

void ExperienceController::PayLeftovers() {
    // Iterates over a copy because PayLevelReward erases from the pending list during the loop.
    // Levels it cannot pay stay in the list.
    const auto owed = pending_->Levels;
    for (int32_t level : owed) PayLevelReward(level);
}

engine::Routine ExperienceInitModule::InitAsync(engine::Node*) {
    std::string error;
    ExperienceDatabase loaded;
    if (!ExperienceDatabase::Load(engine::Paths::AssetFolder() / databaseFile, loaded, &error)) {
        // The start stops on the loading screen; no controller means nothing of it is saved.
        ContentErrors::Report(error);
        co_return;
    }
    database_ = std::move(loaded);
    // The controller copies the table and may pay leftovers at once in its constructor, so the
    // balances those rewards go to have to exist by then or the levels stay owed.
    controller_ = std::make_unique<ExperienceController>(database_);
    co_return;
}

void ExperienceInitModule::Unload() {
    // Unload clears instance_, so the destructor run by the reset finds nothing left to undo.
    if (controller_) controller_->Unload();
    controller_.reset();
}

void RegisterExperienceModule() {
    InitModuleCatalog::Register("Experience", {"Experience", false, 0},
                                [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
                                    auto m = std::make_unique<ExperienceInitModule>();
                                    // Without a "database" setting the module keeps its default
                                    // path; a setting that is not a text, or is empty, yields no
                                    // module at all.
                                    if (s.contains("database")) {
                                        if (!s["database"].is_string() || s["database"].get<std::string>().empty())
                                            return nullptr;
                                        m->databaseFile = s["database"].get<std::string>();
                                    }
                                    return m;
                                });
}

void RegisterExperienceAutomation() {
    engine::automation::AutomationState::Register("experience", []() -> nlohmann::json {
        // Without a controller the section is a JSON null, so it cannot be mistaken for a player
        // at level 1 with an empty bar.
        if (!ExperienceController::IsInitialized()) return nullptr;
        return {{"level", ExperienceController::CurrentLevel()},
                {"progress", ExperienceController::CurrentLevelProgress()},
                {"pendingRewards", ExperienceController::PendingRewardLevels()}};
    });
}

}  // namespace game
