/*
 * Plugs the board into the program's shared registries: a save type under its key, a factory that
 * builds the settings module from JSON, and two groups of automation. The reset half touches
 * static state alone, the events, locks and hooks that outlive any one controller, so handlers and
 * locks from one test don't leak into the next.
 */
#include "game/merge/ui/ui_selection_panel.h"
#include "game/merge/merge_registration.h"

#include <string>

#include "game/core/init_module.h"
#include "game/merge/game_data.h"
#include "game/merge/grid/merge_save.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_automation.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/merge/ui/ui_game.h"
#include "game/merge/ui/info_window_automation.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"

namespace game {

void ResetMergeForTests() {
    MergeController::OnObjectSelected.Clear();
    MergeController::OnObjectDeselected.Clear();
    MergeController::OnItemDeleted.Clear();
    MergeController::OnMerged.Clear();
    MergeController::OnNewItemSeen.Clear();
    MergeController::OnItemCollected.Clear();
    MergeController::OnItemSold.Clear();
    MergeController::SetDragLocked(false);
    MergeGrid::OnFieldChanged.Clear();
    MergeGrid::OnObjectsShownChanged.Clear();
    SpawnerController::OnSpawnCompleted.Clear();
    SpawnerController::OnSpawnRefused.Clear();
    SpawnerController::OnProductSpawned.Clear();
    SpawnerController::SetSpawningLocked(false);
    // A forced product left in place would make TryActivate skip the spawner's random pick.
    SpawnerController::ClearForcedSpawn();
    UIGame::OnTownRequested.Clear();
    UISelectionPanel::openInfo = nullptr;
}

void RegisterMerge() {
    SaveKeyMap::Register<MergeSave>(std::string(SaveTypeKeys::kMergeSave));
    InitModuleCatalog::Register(
        "Game Settings", {"Game Settings", false, 0}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
            auto m = std::make_unique<GameInitModule>();
            // Without the key the module keeps its own default file. With it, the value must be a
            // non-empty string: 5 or "" makes the factory return null. The type is tested first
            // because reading a number as a string would throw.
            if (s.contains("gameData")) {
                if (!s["gameData"].is_string() || s["gameData"].get<std::string>().empty()) return nullptr;
                m->gameDataFile = s["gameData"].get<std::string>();
            }
            return m;
        });
    RegisterMergeAutomation();
    RegisterInfoWindowAutomation();
}

}  // namespace game
