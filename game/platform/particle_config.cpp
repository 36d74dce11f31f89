/*
 * Turns the particle file into presets by key plus an optional fallback key, or into one message
 * that names the first bad value. ReadParticleConfig reads the presets one by one through
 * ReadPreset, which uses ReadSpan for the values given as a pair. The fallback is checked last,
 * against the presets already read. A failed check leaves through StrictConfig::Failure and is
 * turned into the error text in ReadParticleConfig.
 */
#include "game/platform/particle_config.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/json_color.h"
#include "game/core/strict_config.h"

namespace game {

using engine::ui::ParticlePreset;
using engine::ui::Particles;
using nlohmann::json;
using StrictConfig::Fail;
using StrictConfig::Number;
using StrictConfig::OnlyKnown;
using StrictConfig::Range;

namespace {

// [lowest, highest] within the range.
void ReadSpan(const json& j, const char* key, const std::string& place, const Range& range, float& low,
              float& high) {
    auto it = j.find(key);
    if (it == j.end()) Fail(place, fmt::format("\"{}\" is missing", key));
    // The array and size tests must stay first, as they guard the two element accesses behind
    // them.
    if (!it->is_array() || it->size() != 2 || !StrictConfig::InRange((*it)[0], range) ||
        !StrictConfig::InRange((*it)[1], range))
        Fail(place, fmt::format("\"{}\" must be [lowest, highest] with both {}", key, range.what));
    low = static_cast<float>((*it)[0].get<double>());
    high = static_cast<float>((*it)[1].get<double>());
    // Equal ends are allowed: [5, 5] gives a fixed value, while [6, 5] fails.
    if (low > high) Fail(place, fmt::format("\"{}\" must not have its lowest above its highest", key));
}

ParticlePreset ReadPreset(const json& j, const std::string& place) {
    if (!j.is_object()) Fail(place, "a preset must be an object");
    OnlyKnown(j, {"count", "emojiShare", "emoji", "colors", "speed", "size", "gravity", "life"}, place);
    ParticlePreset p;
    auto count = j.find("count");
    if (count == j.end()) Fail(place, "\"count\" is missing");
    // Compared as 64-bit before the narrowing to int below: 4294967297 would shrink to 1 and pass
    // if it were converted first.
    if (!count->is_number_integer() || count->get<int64_t>() < 1 || count->get<int64_t>() > Particles::kMaxPieces)
        Fail(place, fmt::format("\"count\" must be a whole number from 1 to {}", Particles::kMaxPieces));
    p.count = count->get<int>();
    p.emojiShare = Number(j, "emojiShare", place, {0, 1, false, "a share from 0 to 1"}, 0.0f);
    // The list may be absent, empty or shorter than the preset's slots; slots without an entry
    // keep their default.
    if (auto emoji = j.find("emoji"); emoji != j.end()) {
        if (!emoji->is_array() || emoji->size() > p.emoji.size())
            Fail(place, "\"emoji\" must be a list of at most two emoji");
        for (size_t i = 0; i < emoji->size(); ++i) {
            const json& e = (*emoji)[i];
            if (!e.is_string() || e.get_ref<const std::string&>().empty())
                Fail(place, fmt::format("\"emoji\"[{}] must be an emoji", i));
            p.emoji[i] = e.get<std::string>();
        }
    }
    auto colors = j.find("colors");
    // Unlike the emoji, the colours are required and must fill each slot, so the loop below can
    // index the list by the preset's own size.
    if (colors == j.end() || !colors->is_array() || colors->size() != p.colors.size())
        Fail(place, "\"colors\" must be a list of three colours");
    for (size_t i = 0; i < p.colors.size(); ++i)
        if (!engine::ColorFromJson((*colors)[i], p.colors[i]))
            Fail(place, fmt::format("\"colors\"[{}] must be {}", i, engine::kJsonColorForms));
    ReadSpan(j, "speed", place, {0, 10000, false, "canvas units per second from 0 to 10000"}, p.speedMin, p.speedMax);
    ReadSpan(j, "size", place, {0, 1000, true, "canvas units above 0 and at most 1000"}, p.sizeMin, p.sizeMax);
    // The upper bound comes from the particle system and is also printed into the message, so the
    // two stay in step when the constant changes.
    ReadSpan(j, "life", place,
             {0, Particles::kMaxLifetime, true, fmt::format("seconds above 0 and at most {}", Particles::kMaxLifetime)},
             p.lifeMin, p.lifeMax);
    // The only value here that may be negative; without the key it is 0.
    p.gravity = Number(j, "gravity", place, {-10000, 10000, false, "canvas units per second squared within ±10000"}, 0.0f);
    return p;
}

}  // namespace

bool ReadParticleConfig(const std::filesystem::path& file, ParticleConfig& out, std::string* error) {
    auto doc = StrictConfig::ReadObject(file, error);
    if (!doc) return false;
    try {
        OnlyKnown(*doc, {"presets", "fallback"}, "");
        auto presets = doc->find("presets");
        if (presets == doc->end() || !presets->is_object()) Fail("", "\"presets\" must be an object of presets by key");
        // Built aside and moved to `out` at the end, so that a bad preset or fallback leaves the
        // caller's configuration whole.
        ParticleConfig config;
        for (auto it = presets->begin(); it != presets->end(); ++it) {
            if (it.key().empty()) Fail("presets", "a preset needs a key");
            config.presets.emplace(it.key(), ReadPreset(it.value(), fmt::format("presets[\"{}\"]", it.key())));
        }
        // Must follow the loop over the presets, because the name is looked up among them; where
        // "fallback" stands in the file does not matter. Without it config.fallback stays empty.
        if (auto fallback = doc->find("fallback"); fallback != doc->end()) {
            if (!fallback->is_string() || !config.presets.contains(fallback->get<std::string>()))
                Fail("", "\"fallback\" must name one of the presets");
            config.fallback = fallback->get<std::string>();
        }
        out = std::move(config);
        return true;
    } catch (const StrictConfig::Failure& f) {
        if (error) *error = file.string() + ": " + f.message;
        return false;
    }
}

}  // namespace game
