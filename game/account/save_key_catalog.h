#pragma once
#include <array>
#include <string_view>

namespace game {

// The save container keys the cloud copy reasons about: which of them hold the player's progress
// (what a new device or a new account must not silently lose) and which are only device settings.
// The keys are the ones the owning subsystems write; a subsystem that adds a container of real
// progress adds its key here too, or a fresh cloud copy could be applied over it.
struct SaveKeyCatalog {
    static constexpr std::string_view Zone = "Zone";
    static constexpr std::string_view Building = "Building";
    // Zone progression steps fired by upgrades and rewards still owed.
    static constexpr std::string_view BuildingProgression = "BuildingProgression";
    static constexpr std::string_view MergeGrid = "MergeGrid";
    static constexpr std::string_view SpawnerQueue = "SpawnerQueue";
    static constexpr std::string_view Experience = "Experience";
    // Level-up rewards owed: written only by a level-up.
    static constexpr std::string_view ExperiencePendingRewards = "ExperiencePendingRewards";
    static constexpr std::string_view Resources = "Resources";
    static constexpr std::string_view FirstStartTutorialStep = "FirstStartTutorial";
    static constexpr std::string_view Audio = "audio";
    static constexpr std::string_view Haptic = "haptic";
    // Kept by older saves under their type keys.
    static constexpr std::string_view ProgressSave = "Tidewell.ProgressSave";
    static constexpr std::string_view LevelSave = "Tidewell.LevelSave";
    static constexpr std::string_view RewardLedger = "sdk_reward_ledger";

    static constexpr std::string_view CurrencyPrefix = "currency:";
    static constexpr std::string_view TasksPrefix = "Tasks_";
    static constexpr std::string_view TutorialPrefix = "TUTORIAL:";
    // One-time currency offers bought ("CurrencyProduct_" + reward id, a bool value).
    static constexpr std::string_view CurrencyProductPrefix = "CurrencyProduct_";

    // Containers of progress by exact key, besides the prefixed ones.
    static constexpr std::array<std::string_view, 12> ProgressKeys = {
        Zone, Building, MergeGrid, SpawnerQueue, Experience, Resources, FirstStartTutorialStep,
        ProgressSave, LevelSave, RewardLedger, BuildingProgression, ExperiencePendingRewards,
    };

    // Ordinal comparison; audio and haptic settings are never progress.
    static bool IsProgressKey(std::string_view key);
};

}  // namespace game
