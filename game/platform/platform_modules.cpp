/*
 * Registers the platform's save types and the factories that build its init modules from JSON
 * settings. A factory makes the module with its defaults, overwrites those the settings mention,
 * and returns null as soon as one of them does not fit. ReadCount and ReadPath share that rule: an
 * absent key is a success that changes nothing.
 */
#include "game/platform/platform_modules.h"

#include "game/platform/audio_init_module.h"
#include "game/platform/haptic_init_module.h"
#include "game/platform/audio_save.h"
#include "game/platform/haptic_save.h"
#include "game/platform/pool_init_module.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"

namespace game {

namespace {

// A present setting must be a non-negative integer; false leaves the default and refuses the entry.
bool ReadCount(const nlohmann::json& s, const char* key, int& out) {
    if (!s.contains(key)) return true;
    // The type test guards the conversions, and the bounds are checked as 64-bit before the value
    // is narrowed to int. 0 and 4096 both pass; -1, 4097 and 2.5 refuse the entry.
    if (!s[key].is_number_integer() || s[key].get<int64_t>() < 0 || s[key].get<int64_t>() > 4096) return false;
    out = s[key].get<int>();
    return true;
}

// A present setting must be a file path text.
bool ReadPath(const nlohmann::json& s, const char* key, std::string& out) {
    if (!s.contains(key)) return true;
    if (!s[key].is_string() || s[key].get<std::string>().empty()) return false;
    out = s[key].get<std::string>();
    return true;
}

}  // namespace

void RegisterPlatform() {
    SaveKeyMap::Register<AudioSave>(std::string(SaveTypeKeys::kAudioSave));
    SaveKeyMap::Register<HapticSave>(std::string(SaveTypeKeys::kHapticSave));
    RegisterPlatformModules();
}

void RegisterPlatformModules() {
    // With {"particlePrewarm": 8} the module makes 8 bursts ahead and keeps its default capacity
    // of 32; with -1 no module is made at all.
    InitModuleCatalog::Register(
        "Object Pool", {"Object Pool", true, 800}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
            auto m = std::make_unique<PoolInitModule>();
            if (!ReadCount(s, "particlePrewarm", m->particlePrewarm)) return nullptr;
            if (!ReadCount(s, "particleCapacity", m->particleCapacity)) return nullptr;
            if (!ReadPath(s, "particles", m->particlesFile)) return nullptr;
            return m;
        });

    InitModuleCatalog::Register("Audio", {"Audio", true, 0}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
        auto m = std::make_unique<AudioInitModule>();
        if (!ReadPath(s, "tones", m->tonesFile)) return nullptr;
        // The key must be known to exist before operator[] is used, since that operator may not be
        // given a missing key on a const object.
        if (s.contains("openDevice")) {
            if (!s["openDevice"].is_boolean()) return nullptr;
            m->openDevice = s["openDevice"].get<bool>();
        }
        return m;
    });

    // The haptics module takes no settings, so its factory ignores the JSON and does not refuse an
    // entry.
    InitModuleCatalog::Register("Haptics", {"Haptics", false, 0},
                                [](const nlohmann::json&) -> std::unique_ptr<InitModule> {
                                    return std::make_unique<HapticInitModule>();
                                });
}

}  // namespace game
