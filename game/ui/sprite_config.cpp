/*
 * Reads the table of inline sprites from a JSON file and hands it to the text renderer.
 * ReadSprites checks the whole file into a local table first, and LoadSprites registers the
 * entries only after that succeeded, so a bad entry means that none is registered.
 */
#include "game/ui/sprite_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/core/prefs.h"
#include "engine/render/rich_text.h"
#include "game/core/strict_config.h"

namespace game {

using nlohmann::json;

namespace {

// Plain character ranges keep the result independent of the locale, and each byte of a non-ASCII
// letter is refused.
bool WritableName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool ReadSprites(const std::filesystem::path& file, SpriteTable& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = file.string() + ": " + why;
        return false;
    };
    // ReadObject receives `error` itself, so `fail` is not used for its failures.
    const std::optional<json> read = StrictConfig::ReadObject(file, error);
    if (!read) return false;
    const json& doc = *read;
    // A leading underscore exempts a key only at this level; inside "sprites" such a key is an
    // ordinary name.
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (!it.key().starts_with('_') && it.key() != "sprites")
            return fail(fmt::format("unknown member \"{}\"", it.key()));
    auto sprites = doc.find("sprites");
    if (sprites == doc.end() || !sprites->is_object()) return fail("\"sprites\" must be an object of emoji by name");
    SpriteTable table;
    for (auto it = sprites->begin(); it != sprites->end(); ++it) {
        if (!WritableName(it.key()))
            return fail(fmt::format("sprites: the name \"{}\" must be letters, digits, '_', '-' or '.'", it.key()));
        if (!it->is_string() || it->get_ref<const std::string&>().empty())
            return fail(fmt::format("sprites: \"{}\" must be an emoji", it.key()));
        table.emplace(it.key(), it->get<std::string>());
    }
    out = std::move(table);
    return true;
}

bool LoadSprites(const std::filesystem::path& file, std::string* error) {
    SpriteTable table;
    if (!ReadSprites(file, table, error)) return false;
    for (const auto& [name, emoji] : table) engine::render::RegisterSprite(name, emoji);
    return true;
}

}  // namespace game
