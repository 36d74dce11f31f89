/*
 * Reads the build settings leniently: Load starts from the defaults and overwrites a field only
 * with a value of the right kind, so one bad member does not cost the others. Problems are
 * gathered as texts for the caller, and Load itself leaves the shared object behind Current
 * untouched.
 */
#include "game/core/app_settings.h"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/prefs.h"
#include "engine/platform/open_url.h"

namespace game {

AppSettings& AppSettings::Current() {
    static AppSettings current;
    return current;
}

AppSettings AppSettings::Load(const std::filesystem::path& file, std::vector<std::string>* problems) {
    AppSettings s;
    auto problem = [&](const std::string& what) {
        if (problems) problems->push_back(file.string() + ": " + what);
    };
    if (!std::filesystem::exists(file)) return s;
    auto text = engine::ReadWholeFile(file);
    if (!text) {
        problem("cannot read the file");
        return s;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value. That is not an
    // object either, so the check below catches both cases.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object()) {
        problem(doc.is_discarded() ? "not valid JSON" : "expected a JSON object");
        return s;
    }
    static constexpr const char* kKnown[] = {"probeUrl", "probeTimeoutSeconds", "helpUrl", "privacyUrl", "termsUrl"};
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (it.key().starts_with('_')) continue;  // notes for whoever edits the file
        // An unknown member is only reported; the known ones are still read.
        if (std::find(std::begin(kKnown), std::end(kKnown), it.key()) == std::end(kKnown))
            problem("unknown member \"" + it.key() + "\"");
    }
    if (auto it = doc.find("probeTimeoutSeconds"); it != doc.end()) {
        // 0.5 and 600 are taken, while 0 and 601 are reported and leave the default of 5.
        if (it->is_number() && it->get<double>() > 0 && it->get<double>() <= 600) s.probeTimeoutSeconds = it->get<double>();
        else problem("\"probeTimeoutSeconds\" must be a number of seconds above 0 and at most 600");
    }
    // Each key is paired with a pointer into `s`, so one loop fills all four texts.
    for (auto [key, field] : {std::pair{"probeUrl", &s.probeUrl}, std::pair{"helpUrl", &s.helpUrl},
                              std::pair{"privacyUrl", &s.privacyUrl}, std::pair{"termsUrl", &s.termsUrl}}) {
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        if (it->is_string()) *field = it->get<std::string>();
        else problem(std::string("\"") + key + "\" must be a text");
    }
    // A settings link the browser opener would refuse is caught here, with the packaged files,
    // rather than as a row that does nothing when the player taps it.
    for (auto [key, field] : {std::pair{"helpUrl", &s.helpUrl}, std::pair{"privacyUrl", &s.privacyUrl},
                              std::pair{"termsUrl", &s.termsUrl}}) {
        if (field->empty() || engine::IsOpenableUrl(*field)) continue;
        problem(std::string("\"") + key + "\" must be an http:// or https:// address");
        // Emptied, a refused link looks to the settings page like one that was never set.
        field->clear();
    }
    return s;
}

}  // namespace game
