#include "game/save/save_key_registration.h"

#include <string>

#include "game/economy/currency.h"
#include "game/economy/resources_save.h"
#include "game/merge/grid/merge_save.h"
#include "game/platform/audio_save.h"
#include "game/platform/haptic_save.h"
#include "game/save/level_save.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"
#include "game/save/simple_value_saves.h"

namespace game {

void RegisterSaveKeys() {
    using namespace SaveTypeKeys;
    SaveKeyMap::Register<AudioSave>(std::string(kAudioSave));
    SaveKeyMap::Register<Currency::Save>(std::string(kCurrencySave));
    SaveKeyMap::Register<HapticSave>(std::string(kHapticSave));
    SaveKeyMap::Register<LevelSave>(std::string(kLevelSave));
    SaveKeyMap::Register<MergeSave>(std::string(kMergeSave));
    SaveKeyMap::Register<ResourcesSave>(std::string(kResourcesSave));
    SaveKeyMap::Register<SimpleBoolSave>(std::string(kSimpleBoolSave));
    SaveKeyMap::Register<SimpleFloatSave>(std::string(kSimpleFloatSave));
    SaveKeyMap::Register<SimpleIntSave>(std::string(kSimpleIntSave));
    SaveKeyMap::Register<SimpleLongSave>(std::string(kSimpleLongSave));
    SaveKeyMap::Register<SimpleStringSave>(std::string(kSimpleStringSave));
}

}  // namespace game
