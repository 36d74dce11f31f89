#pragma once
#include <string_view>

// The type keys of every registered save object type, as they appear in save files written by
// earlier versions of the game. Each subsystem registers its own type with its key here:
//     game::SaveKeyMap::Register<MergeSave>(std::string(game::SaveTypeKeys::kMergeSave));
namespace game::SaveTypeKeys {

inline constexpr std::string_view kPurchaseSnapshotStore = "Brambleford.Sdk.PurchaseSnapshotStore";
inline constexpr std::string_view kRedeemReceiptStore = "Brambleford.Sdk.RedeemReceiptStore";
inline constexpr std::string_view kRewardLedger = "Brambleford.Sdk.RewardLedger";
// The audio player's volume settings: {"VolumeDatas":[{"AudioType":int,"Volume":float},...]}.
inline constexpr std::string_view kAudioSave = "Tidewell.AudioSave";
inline constexpr std::string_view kBuildingSave = "Tidewell.BuildingSave";
inline constexpr std::string_view kCurrencySave = "Tidewell.Currency+Save";
inline constexpr std::string_view kExperienceSave = "Tidewell.ExperienceSave";
inline constexpr std::string_view kFirstStartTutorialSave = "Tidewell.FirstStartTutorialSave";
// The haptic feedback switch: {"IsActive":bool}.
inline constexpr std::string_view kHapticSave = "Tidewell.HapticSave";
inline constexpr std::string_view kLevelSave = "Tidewell.LevelSave";
inline constexpr std::string_view kMergeSave = "Tidewell.MergeSave";
inline constexpr std::string_view kProgressSave = "Tidewell.ProgressSave";
inline constexpr std::string_view kResourcesSave = "Tidewell.ResourcesSave";
inline constexpr std::string_view kSimpleBoolSave = "Tidewell.SimpleBoolSave";
inline constexpr std::string_view kSimpleFloatSave = "Tidewell.SimpleFloatSave";
inline constexpr std::string_view kSimpleIntSave = "Tidewell.SimpleIntSave";
inline constexpr std::string_view kSimpleLongSave = "Tidewell.SimpleLongSave";
inline constexpr std::string_view kSimpleStringSave = "Tidewell.SimpleStringSave";
inline constexpr std::string_view kSpawnerQueueSave = "Tidewell.SpawnerQueueSave";
inline constexpr std::string_view kTaskSave = "Tidewell.TaskSave";
inline constexpr std::string_view kTutorialBaseSave = "Tidewell.TutorialBaseSave";
inline constexpr std::string_view kZoneSave = "Tidewell.ZoneSave";

}  // namespace game::SaveTypeKeys
