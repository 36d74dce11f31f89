/*
 * Carries the start-up module list from JSON to teardown. Load reads a file and passes the parsed
 * document to FromJson, which builds each module through the catalog; InitAsync then runs the
 * modules in list order and Unload walks the list the same way. Parsing is all or nothing: the
 * first bad entry gives a null result and a reason. Null entries are kept as empty slots, which
 * both walks skip with a warning.
 */
#include "game/boot/project_init_settings.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/prefs.h"

namespace game {

using engine::LogCategory;
using engine::LogManager;

engine::Routine ProjectInitSettings::InitAsync(engine::Node* owner, engine::Component* runner) {
    if (modules.empty()) {
        engine::PlatformLog::Error("[ProjectInitSettings]: Modules list is empty.");
        co_return;
    }
    for (size_t i = 0; i < modules.size(); ++i) {
        InitModule* module = modules[i].get();
        if (!module) {
            LogManager::LogWarning(fmt::format("[ProjectInitSettings]: Module at index {} is null — slot is empty.", i),
                                   LogCategory::Systems);
            continue;
        }
        const std::string name = module->ModuleName();
        LogManager::Log(fmt::format("[ProjectInitSettings]: Initializing module \"{}\".", name), LogCategory::Systems);
        // The next module does not start until this routine has finished, so a module may rely on
        // those listed before it. The runner has to stay alive for the whole sequence.
        engine::RoutineHandle running = runner->StartRoutine(module->InitAsync(owner));
        co_await running;
        LogManager::Log(fmt::format("[ProjectInitSettings]: Module \"{}\" initialized.", name), LogCategory::Systems);
    }
    LogManager::Log(fmt::format("[ProjectInitSettings]: All {} modules initialized.", modules.size()),
                    LogCategory::Systems);
}

void ProjectInitSettings::Unload() {
    if (modules.empty()) {
        LogManager::LogWarning("[ProjectInitSettings]: Modules list is empty.", LogCategory::Systems);
        return;
    }
    // Unloading goes forward, not in reverse, so a module's Unload must not count on modules
    // earlier in the list still being loaded.
    for (size_t i = 0; i < modules.size(); ++i) {
        if (!modules[i]) {
            LogManager::LogWarning(fmt::format("[ProjectInitSettings]: Module at index {} is null — slot is empty.", i),
                                   LogCategory::Systems);
            continue;
        }
        modules[i]->Unload();
    }
}

std::unique_ptr<ProjectInitSettings> ProjectInitSettings::FromJson(const nlohmann::json& doc, std::string* error) {
    // The order of the tests matters: indexing a const JSON object with a missing key is
    // undefined, so contains has to come before the lookup.
    if (!doc.is_object() || !doc.contains("modules") || !doc["modules"].is_array()) {
        if (error) *error = "the module list must be an object with a \"modules\" array";
        return nullptr;
    }
    auto settings = std::make_unique<ProjectInitSettings>();
    size_t index = 0;
    for (auto& entry : doc["modules"]) {
        if (entry.is_null()) {
            settings->modules.push_back(nullptr);
        } else {
            // An entry may be a bare string or an object with a string "type", so "Tweens" and
            // {"type": "Tweens"} name the same module. Other shapes leave the type empty, which
            // gets its own error text below.
            std::string type = entry.is_string() ? entry.get<std::string>()
                               : entry.is_object() && entry.contains("type") && entry["type"].is_string()
                                   ? entry["type"].get<std::string>()
                                   : std::string();
            const auto* known = type.empty() ? nullptr : InitModuleCatalog::Find(type);
            if (!known) {
                if (error)
                    *error = type.empty() ? fmt::format("modules[{}] has no \"type\"", index)
                                          : fmt::format("modules[{}] has the unknown type \"{}\"", index, type);
                return nullptr;
            }
            // A bare string carries no settings, so its factory receives an empty object. A null
            // result means that the settings were refused.
            auto module = known->make(entry.is_object() ? entry : nlohmann::json::object());
            if (!module) {
                if (error) {
                    // The factories take every member as optional, so the member whose removal
                    // lets the entry build is the one that is wrong.
                    std::string culprit;
                    if (entry.is_object())
                        for (auto it = entry.begin(); it != entry.end() && culprit.empty(); ++it) {
                            if (it.key() == "type") continue;
                            // Each trial works on a fresh copy with one member removed, and the
                            // module it builds is thrown away. If b is the bad one of a and b,
                            // removing a still fails while removing b succeeds, so b is named.
                            // With two bad members no single removal helps, and the general
                            // message is used.
                            nlohmann::json without = entry;
                            without.erase(it.key());
                            if (known->make(without)) culprit = it.key();
                        }
                    *error = culprit.empty()
                                 ? fmt::format("modules[{}] (\"{}\") has invalid settings", index, type)
                                 : fmt::format("modules[{}] (\"{}\"): \"{}\" has a value this module cannot use",
                                               index, type, culprit);
                }
                return nullptr;
            }
            settings->modules.push_back(std::move(module));
        }
        // Null slots are counted too, so the index in an error matches the position in the file:
        // in ["Tweens", null, "Nope"] the unknown type is reported as modules[2].
        ++index;
    }
    return settings;
}

std::unique_ptr<ProjectInitSettings> ProjectInitSettings::Load(const std::filesystem::path& file, std::string* error) {
    auto text = engine::ReadWholeFile(file);
    if (!text) {
        if (error) *error = file.string() + ": cannot read the file";
        return nullptr;
    }
    // The false argument turns exceptions off; a syntax error comes back as a discarded value
    // instead.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded()) {
        if (error) *error = file.string() + ": not valid JSON";
        return nullptr;
    }
    // The reason is collected separately so that the file path can be put in front of it, even
    // when the caller passed no error string.
    std::string inner;
    auto settings = FromJson(doc, &inner);
    if (!settings && error) *error = file.string() + ": " + inner;
    return settings;
}

}  // namespace game
