/*
 * Fills an AppSettings value from a JSON file, starting from the defaults. Keys are checked one at
 * a time, so a bad value is logged and costs just its own field.
 */
#include "game/boot/app_settings.h"

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/prefs.h"

namespace game {

AppSettings& AppSettings::Current() {
    static AppSettings current;
    return current;
}

AppSettings AppSettings::Load(const std::filesystem::path& file) {
    AppSettings s;
    auto text = engine::ReadWholeFile(file);
    // A file that cannot be read gives the defaults with no log entry.
    if (!text) return s;
    // With exceptions turned off, broken text parses to a discarded value, which is not an object
    // and so takes the error path below.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object()) {
        engine::PlatformLog::Error("Settings file " + file.string() + " is not a JSON object; using defaults.");
        return s;
    }
    if (auto it = doc.find("probeUrl"); it != doc.end()) {
        if (it->is_string()) s.probeUrl = it->get<std::string>();
        else engine::PlatformLog::Error("Settings: \"probeUrl\" must be a string; ignored.");
    }
    if (auto it = doc.find("probeTimeoutSeconds"); it != doc.end()) {
        // Zero is refused along with negative numbers: 0.5 is taken, 0 keeps the default.
        if (it->is_number() && it->get<double>() > 0) s.probeTimeoutSeconds = it->get<double>();
        else engine::PlatformLog::Error("Settings: \"probeTimeoutSeconds\" must be a positive number; ignored.");
    }
    for (auto [key, field] : {std::pair{"helpUrl", &s.helpUrl}, std::pair{"privacyUrl", &s.privacyUrl},
                              std::pair{"termsUrl", &s.termsUrl}}) {
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        if (it->is_string()) *field = it->get<std::string>();
        else engine::PlatformLog::Error(std::string("Settings: \"") + key + "\" must be a string; ignored.");
    }
    return s;
}

}  // namespace game
