/*
 * Registers the save subsystem's type keys, modules and automation, and clears its static events
 * and wrapper factory between tests. The keys can also be registered alone.
 */
#include "game/save/save_key_registration.h"

#include <string>

#include "game/save/level_save.h"
#include "game/save/save_automation.h"
#include "game/save/save_controller.h"
#include "game/save/save_manager.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"
#include "game/save/simple_value_saves.h"

namespace game {

void RegisterSave() {
    RegisterSaveKeys();
    RegisterSaveModules();
    RegisterSaveAutomation();
}

void ResetSaveForTests() {
    // The events are static, so without this a subscriber from one test would still be called in
    // the next. Registered type keys are kept.
    SaveController::OnSaveLoaded.Clear();
    SaveController::OnSaved.Clear();
    SaveManager::OnSaveDamaged.Clear();
    SaveManager::OnSaveFailed.Clear();
    SaveController::wrapperFactory = nullptr;
}

void RegisterSaveKeys() {
    using namespace SaveTypeKeys;
    // TypeKeyOf prefers these keys to the type's full name, so renaming a class or its namespace
    // does not change its lookup key.
    SaveKeyMap::Register<LevelSave>(std::string(kLevelSave));
    SaveKeyMap::Register<SimpleBoolSave>(std::string(kSimpleBoolSave));
    SaveKeyMap::Register<SimpleFloatSave>(std::string(kSimpleFloatSave));
    SaveKeyMap::Register<SimpleIntSave>(std::string(kSimpleIntSave));
    SaveKeyMap::Register<SimpleLongSave>(std::string(kSimpleLongSave));
    SaveKeyMap::Register<SimpleStringSave>(std::string(kSimpleStringSave));
}

}  // namespace game
