/*
 * Connects the town to the rest of the game: its save types, its init modules and its automation
 * sections. RegisterTown stores a factory for each module in the catalog; a factory creates the
 * module and lets its JSON settings replace the default file names. ResetTownForTests clears
 * static state that would otherwise carry over from one test to the next.
 */
#include "game/town/town_registration.h"

#include <nlohmann/json.hpp>

#include "game/core/init_module.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"
#include "game/town/building_controller.h"
#include "game/town/character_controller.h"
#include "game/town/town_automation.h"
#include "game/town/zone_controller.h"
#include "game/town/dialog_automation.h"
#include "game/town/dialog_controller.h"
#include "game/town/ui/ui_main_menu.h"

namespace game {

namespace {
// A module entry may name its own file; it must be a non-empty text.
bool ReadFile(const nlohmann::json& settings, const char* key, std::string& out) {
    // An absent key is fine and keeps the module's default. This check must also come first,
    // because indexing a const JSON object with a missing key is undefined.
    if (!settings.contains(key)) return true;
    const auto& v = settings[key];
    // Returns before out is written, so a refused entry leaves the default name in place.
    if (!v.is_string() || v.get<std::string>().empty()) return false;
    out = v.get<std::string>();
    return true;
}
}  // namespace

// Drops the listeners of the static town events, the reward hook and the content held by
// TownContent, so handlers from one test are not called in the next.
void ResetTownForTests() {
    ZoneController::OnZoneChanged.Clear();
    BuildingController::OnUpgradeCompleted.Clear();
    BuildingController::OnZoneCompleted.Clear();
    BuildingController::OnProgressionRewardPaid.Clear();
    BuildingController::showReward = nullptr;
    TownContent::Forget();
    UIMainMenu::OnBoardRequested.Clear();
}

void RegisterTown() {
    // Ties each save type to its key.
    SaveKeyMap::Register<ZoneSave>(std::string(SaveTypeKeys::kZoneSave));
    SaveKeyMap::Register<BuildingSave>(std::string(SaveTypeKeys::kBuildingSave));
    SaveKeyMap::Register<ProgressSave>(std::string(SaveTypeKeys::kProgressSave));
    SaveKeyMap::Register<BuildingProgressionSave>(std::string(BuildingProgressionSave::TYPE_KEY));
    // Both read the zone file and the level database's zone list, shared between them.
    InitModuleCatalog::Register("Zone", {"Zone", false, 0}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
        auto m = std::make_unique<ZoneInitModule>();
        // A null module tells the catalog's caller that the settings were refused: {"zones": ""}
        // gives null, while {} gives a module with both default files.
        if (!ReadFile(s, "zones", m->zonesFile) || !ReadFile(s, "levelDatabase", m->levelDatabaseFile)) return nullptr;
        return m;
    });
    InitModuleCatalog::Register("Building", {"Building", false, 0},
                                [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
                                    auto m = std::make_unique<BuildingInitModule>();
                                    // Takes the same two keys as the Zone module, but from its own
                                    // entry, so an override has to be given in both entries for
                                    // them to read the same files.
                                    if (!ReadFile(s, "zones", m->zonesFile) ||
                                        !ReadFile(s, "levelDatabase", m->levelDatabaseFile))
                                        return nullptr;
                                    return m;
                                });
    InitModuleCatalog::Register("Characters", {"Characters", false, 0},
                                [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
                                    auto m = std::make_unique<CharacterInitModule>();
                                    if (!ReadFile(s, "database", m->databaseFile)) return nullptr;
                                    return m;
                                });
    InitModuleCatalog::Register("Dialog", {"Dialog", false, 0},
                                [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
                                    auto m = std::make_unique<DialogInitModule>();
                                    // With no "dialogs" key the module keeps content/dialogs.json.
                                    if (!ReadFile(s, "dialogs", m->dialogsFile)) return nullptr;
                                    return m;
                                });
    // The sections can be registered before any controller exists, since their callbacks look the
    // controllers up when they run.
    RegisterDialogAutomation();
    RegisterTownAutomation();
}

}  // namespace game
