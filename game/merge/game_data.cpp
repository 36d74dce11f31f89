/*
 * Reads the game settings and the board level from JSON assets and publishes them through one
 * global pointer. Settings are laid over built-in defaults, so a key that is absent leaves its
 * default standing. At start the settings file is read first, then the level database into the
 * same object; a failure in either is reported, and the object is still initialised and published
 * afterwards. Unloading withdraws the pointer.
 */
#include "game/merge/game_data.h"

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/prefs.h"
#include "game/core/content_errors.h"

namespace game {

namespace {
// A false return may leave a new duration in `out`, since it is stored before the scale is
// checked.
bool ReadBounce(const nlohmann::json& j, const char* key, BounceSettings& out, std::string* error) {
    if (!j.contains(key)) return true;
    const auto& b = j[key];
    if (!b.is_object()) {
        if (error) *error = std::string("\"") + key + "\" must be an object";
        return false;
    }
    if (b.contains("duration")) {
        // Zero and negative durations are refused, while the scale below may be any number.
        if (!b["duration"].is_number() || b["duration"].get<float>() <= 0) {
            if (error) *error = std::string("\"") + key + ".duration\" must be a positive number";
            return false;
        }
        out.duration = b["duration"].get<float>();
    }
    if (b.contains("scale")) {
        if (!b["scale"].is_number()) {
            if (error) *error = std::string("\"") + key + ".scale\" must be a number";
            return false;
        }
        out.scale = b["scale"].get<float>();
    }
    return true;
}
}  // namespace

bool GameData::Load(const std::filesystem::path& file, GameData& out, std::string* error) {
    auto text = engine::ReadWholeFile(file);
    if (!text) {
        if (error) *error = "cannot read " + file.string();
        return false;
    }
    // With exceptions switched off, broken syntax gives a discarded value, which is not an object
    // either, so one check covers both cases.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) {
        if (error) *error = file.string() + " is not a JSON object";
        return false;
    }
    if (!ReadBounce(j, "bounceSettings", out.bounceSettings, error) ||
        !ReadBounce(j, "energyBounceSettings", out.energyBounceSettings, error) ||
        !ReadBounce(j, "currencyBounceSettings", out.currencyBounceSettings, error)) {
        if (error) *error = file.string() + ": " + *error;
        return false;
    }
    if (j.contains("buildingUpgradeFlashColor")) {
        const auto& c = j["buildingUpgradeFlashColor"];
        if (!c.is_array() || c.size() != 4) {
            if (error) *error = file.string() + ": \"buildingUpgradeFlashColor\" must be [r, g, b, a]";
            return false;
        }
        for (auto& v : c)
            if (!v.is_number()) {
                if (error) *error = file.string() + ": \"buildingUpgradeFlashColor\" must hold numbers";
                return false;
            }
        out.buildingUpgradeFlashColor = {c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c[3].get<float>()};
    }
    return true;
}

engine::Routine GameInitModule::InitAsync(engine::Node*) {
    std::string error;
    // A file that does not read stops the start on the loading screen (the built-in values keep
    // the objects sound until then).
    if (!GameData::Load(engine::Paths::AssetFolder() / gameDataFile, gameData_, &error)) ContentErrors::Report(error);
    // The same string serves the second load, so the first message must not linger in it.
    error.clear();
    if (!LoadLevelDatabase(engine::Paths::AssetFolder() / levelDatabaseFile, gameData_.levelDatabase, &error))
        ContentErrors::Report(error);
    gameData_.levelDatabase.Init();
    gameData_.Init();
    co_return;
}

void GameInitModule::Unload() {
    // Another GameData may have been published since; only our own is withdrawn.
    if (GameData::Data == &gameData_) GameData::Data = nullptr;
}

}  // namespace game
