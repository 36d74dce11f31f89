/*
 * Reads the colour theme from a JSON file and makes it current. Read works through two tables that
 * pair a JSON key with a member pointer: the colours are parsed first, then each widget entry
 * names one of them and receives its value. Load calls Apply only when Read succeeded, so a bad
 * file leaves the current colours in place.
 */
#include "game/ui/theme.h"

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "engine/core/json_color.h"
#include "engine/core/prefs.h"
#include "game/core/strict_config.h"

namespace game {

using engine::Color;
using nlohmann::json;

namespace {

using ColorField = Color Theme::Palette::*;
// Both the check for unknown names and the reading loop run over this table. A new Palette colour
// needs an entry here, a higher count and a line in Apply; without the entry its name in the file
// is refused as unknown.
constexpr std::array<std::pair<const char*, ColorField>, 12> kColors{{
    {"Cream", &Theme::Palette::Cream},   {"CreamDark", &Theme::Palette::CreamDark}, {"Ink", &Theme::Palette::Ink},
    {"InkSoft", &Theme::Palette::InkSoft}, {"Panel", &Theme::Palette::Panel},     {"Go", &Theme::Palette::Go},
    {"GoDark", &Theme::Palette::GoDark}, {"Coins", &Theme::Palette::Coins},         {"Gems", &Theme::Palette::Gems},
    {"Energy", &Theme::Palette::Energy}, {"Danger", &Theme::Palette::Danger},       {"Shade", &Theme::Palette::Shade},
}};

using WidgetField = Color engine::ui::WidgetColors::*;
constexpr std::array<std::pair<const char*, WidgetField>, 5> kWidgets{{
    {"text", &engine::ui::WidgetColors::text},
    {"button", &engine::ui::WidgetColors::button},
    {"field", &engine::ui::WidgetColors::field},
    {"fieldOutline", &engine::ui::WidgetColors::fieldOutline},
    {"placeholder", &engine::ui::WidgetColors::placeholder},
}};

// `name` is a std::string, so the comparison is by characters and not by pointer.
template <class Table>
bool Known(const Table& table, const std::string& name) {
    for (const auto& [key, field] : table)
        if (name == key) return true;
    return false;
}

}  // namespace

bool Theme::Read(const std::filesystem::path& file, Palette& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = file.string() + ": " + why;
        return false;
    };
    const std::optional<json> read = StrictConfig::ReadObject(file, error);
    if (!read) return false;
    const json& doc = *read;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        if (!it.key().starts_with('_') && it.key() != "colors" && it.key() != "widgets")
            return fail(fmt::format("unknown member \"{}\"", it.key()));

    auto colors = doc.find("colors");
    if (colors == doc.end() || !colors->is_object()) return fail("\"colors\" must be an object of colours by name");
    // Unknown names are looked for before missing ones, so a misspelt "Creem" is reported itself
    // and not as a missing "Cream".
    for (auto it = colors->begin(); it != colors->end(); ++it)
        if (!Known(kColors, it.key())) return fail(fmt::format("colors: unknown colour \"{}\"", it.key()));
    Palette palette;
    for (const auto& [name, field] : kColors) {
        auto c = colors->find(name);
        if (c == colors->end()) return fail(fmt::format("colors: \"{}\" is missing", name));
        if (!engine::ColorFromJson(*c, palette.*field))
            return fail(fmt::format("colors: \"{}\" must be {}", name, engine::kJsonColorForms));
    }

    auto widgets = doc.find("widgets");
    if (widgets == doc.end() || !widgets->is_object())
        return fail("\"widgets\" must be an object naming a palette colour for each widget colour");
    for (auto it = widgets->begin(); it != widgets->end(); ++it)
        if (!Known(kWidgets, it.key())) return fail(fmt::format("widgets: unknown member \"{}\"", it.key()));
    for (const auto& [name, field] : kWidgets) {
        auto w = widgets->find(name);
        if (w == widgets->end()) return fail(fmt::format("widgets: \"{}\" is missing", name));
        // All colours are parsed by now, so a name can be turned into its value: "button": "Go"
        // copies palette.Go into widgets.button. A value that is not a string matches no key and
        // ends in the same error as an unknown name.
        const ColorField* colour = nullptr;
        for (const auto& [key, f] : kColors)
            if (w->is_string() && *w == key) colour = &f;
        if (!colour) return fail(fmt::format("widgets: \"{}\" must name a colour of \"colors\"", name));
        palette.widgets.*field = palette.*(*colour);
    }
    out = palette;
    return true;
}

void Theme::Apply(const Palette& p) {
    Cream = p.Cream;
    CreamDark = p.CreamDark;
    Ink = p.Ink;
    InkSoft = p.InkSoft;
    Panel = p.Panel;
    Go = p.Go;
    GoDark = p.GoDark;
    Coins = p.Coins;
    Gems = p.Gems;
    Energy = p.Energy;
    Danger = p.Danger;
    Shade = p.Shade;
    engine::ui::WidgetColors::Set(p.widgets);
}

bool Theme::Load(const std::filesystem::path& file, std::string* error) {
    Palette palette;
    if (!Read(file, palette, error)) return false;
    Apply(palette);
    return true;
}

}  // namespace game
