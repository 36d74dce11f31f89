/*
 * Checks configuration values one at a time and gives up at the first that does not fit. OnlyKnown
 * and Number throw through Fail, while ReadObject answers with an empty result and a text, so a
 * caller has to handle both ways of failing.
 */
#include "game/core/strict_config.h"

#include <cmath>
#include <fmt/format.h>

#include "engine/core/json_limits.h"
#include "engine/core/prefs.h"

namespace game::StrictConfig {

using nlohmann::json;

void Fail(std::string_view place, std::string_view what) {
    throw Failure{place.empty() ? std::string(what) : fmt::format("{}: {}", place, what)};
}

std::optional<json> ReadObject(const std::filesystem::path& file, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<json> {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    auto text = engine::ReadWholeFile(file);
    if (!text) return fail("cannot read the file");
    json doc;
    std::string why;
    // The parser's own reason stays in `why`; the caller gets only the general text.
    if (!engine::ParseJsonWithDepthLimit(*text, doc, why)) return fail("not valid JSON");
    if (!doc.is_object()) return fail("expected a JSON object");
    return doc;
}

void OnlyKnown(const json& object, std::initializer_list<std::string_view> known, std::string_view place) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().starts_with('_')) continue;
        bool ok = false;
        for (auto k : known) ok = ok || it.key() == k;
        if (!ok) Fail(place, fmt::format("unknown member \"{}\"", it.key()));
    }
}

bool InRange(const json& value, const Range& range) {
    // The type is tested first because get<double>() on a text would throw the JSON library's
    // exception, not a Failure.
    if (!value.is_number() || !std::isfinite(value.get<double>())) return false;
    const double v = value.get<double>();
    // With min 0, a value of 0 passes unless aboveMin is set; max itself is accepted either way.
    return (range.aboveMin ? v > range.min : v >= range.min) && v <= range.max;
}

float Number(const json& object, std::string_view key, std::string_view place, const Range& range,
             std::optional<float> fallback) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (!fallback) Fail(place, fmt::format("\"{}\" is missing", key));
        // The fallback is returned as given, without a check against the range.
        return *fallback;
    }
    if (!InRange(*it, range)) Fail(place, fmt::format("\"{}\" must be {}", key, range.what));
    return static_cast<float>(it->get<double>());
}

}  // namespace game::StrictConfig
