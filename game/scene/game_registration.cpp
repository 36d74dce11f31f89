/*
 * Starts and resets the whole game through fixed lists of calls, one per subsystem, with the scene
 * list filled at the end of start-up. The calls run strictly in the order written.
 */
#include "game/scene/game_registration.h"

#include "engine/core/scene_manager.h"
#include "game/account/account_registration.h"
#include "game/boot/boot_scenes.h"
#include "game/commerce/commerce_registration.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/economy_registration.h"
#include "game/merge/merge_registration.h"
#include "game/tasks/tasks_registration.h"
#include "game/platform/platform_modules.h"
#include "game/save/save_key_registration.h"
#include "game/sdk/sdk_registration.h"
#include "game/scene/game_scene.h"
#include "game/scene/host_services.h"
#include "game/scene/shell_automation.h"
#include "game/town/town_registration.h"
#include "game/tutorial/tutorial_registration.h"
#include "game/ui/ui_registration.h"

namespace game {

// The count guard makes a repeat call do nothing. It looks at the whole list, so a single scene
// registered beforehand keeps both of these out.
void RegisterScenes() {
    auto& scenes = engine::SceneManager::Instance();
    if (scenes.SceneCountInBuildSettings() > 0) return;
    scenes.Register("Loading", BuildPackagedLoadingScene);
    scenes.Register("Game", BuildGameScene);
}

// Core state goes first, then the subsystems in much the same order as RegisterGame. A subsystem
// added there that keeps process-wide state needs its reset here too, or one test's state reaches
// the next.
void ResetGameForTests() {
    ResetCoreForTests();
    ResetSaveForTests();
    ResetUiForTests();
    ResetTutorialForTests();
    ResetEconomyForTests();
    ResetTownForTests();
    ResetMergeForTests();
    ResetTasksForTests();
    ResetSdkForTests();
    ResetCommerceForTests();
    ResetAccountForTests();
    ResetHostServicesForTests();
    ResetBootForTests();
}

void RegisterGame() {
    RegisterSave();
    RegisterPlatform();
    RegisterUi();
    RegisterTutorial();
    RegisterEconomy();
    RegisterTown();
    RegisterMerge();
    RegisterTasks();
    RegisterSdk();
    RegisterCommerce();
    RegisterAccount();
    InstallHostServices();
    RegisterBoot();
    RegisterShellAutomation();
    RegisterScenes();
}

}  // namespace game
