#pragma once
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/types.h"
#include "game/merge/data/item_sprite.h"

namespace game {

// Strict reading of hand-written content files. Every complaint names the file and the place
// ("items[3] \"tea\", grade 2") so that a typo is found without a debugger. Members whose name
// starts with '_' are notes for whoever edits the file and are skipped; any other unknown
// member is an error, because it is almost always a misspelt one.
class ContentReader {
public:
    // Raised by Fail; the loaders catch it and hand the text back as their error.
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    explicit ContentReader(std::string file) : file_(std::move(file)) {}
    const std::string& File() const { return file_; }

    // "<file>: <place>: <message>", or "<file>: <message>" without a place.
    std::string Format(std::string_view place, std::string_view message) const;
    [[noreturn]] void Fail(std::string_view place, std::string_view message) const;

    // Reads and parses the file; a syntax error names its line and column.
    nlohmann::json ReadFile(const std::string& path) const;
    nlohmann::json Parse(std::string_view text) const;

    void ExpectObject(const nlohmann::json& value, std::string_view place) const;
    void CheckMembers(const nlohmann::json& object, std::initializer_list<std::string_view> known,
                      std::string_view place) const;

    // Member getters: a missing member gives the fallback (or fails when required); a member of
    // the wrong type always fails.
    const nlohmann::json* Find(const nlohmann::json& object, std::string_view key) const;
    const nlohmann::json& Require(const nlohmann::json& object, std::string_view key, std::string_view place) const;
    std::string String(const nlohmann::json& object, std::string_view key, std::string_view place,
                       std::string fallback = {}) const;
    std::string RequiredString(const nlohmann::json& object, std::string_view key, std::string_view place) const;
    int32_t Int(const nlohmann::json& object, std::string_view key, std::string_view place, int32_t fallback,
                int32_t min = INT32_MIN) const;
    int32_t RequiredInt(const nlohmann::json& object, std::string_view key, std::string_view place,
                        int32_t min = INT32_MIN) const;
    float Float(const nlohmann::json& object, std::string_view key, std::string_view place, float fallback) const;
    float RequiredFloat(const nlohmann::json& object, std::string_view key, std::string_view place) const;
    bool Bool(const nlohmann::json& object, std::string_view key, std::string_view place, bool fallback) const;
    // "#RRGGBB", "#RRGGBBAA", or [r, g, b] / [r, g, b, a] in 0..1.
    engine::Color ColorValue(const nlohmann::json& value, std::string_view place) const;
    engine::Color Color(const nlohmann::json& object, std::string_view key, std::string_view place,
                        engine::Color fallback) const;
    engine::Vec3 Vec3(const nlohmann::json& object, std::string_view key, std::string_view place,
                      engine::Vec3 fallback) const;

    // A picture given as just its emoji ("🔒") or as {"emoji", "tint", "badge"}.
    ItemSprite SpriteValue(const nlohmann::json& value, std::string_view place) const;
    // The picture members "emoji" (required), "tint" and "badge" of an object that also holds
    // other members.
    ItemSprite InlineSprite(const nlohmann::json& object, std::string_view place) const;

    static std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }
    static std::string Join(std::string_view a, std::string_view b);

private:
    std::string file_;
};

// Exactly one emoji grapheme: a pictograph with its selectors, skin tones and joined members
// ("👩‍🦰"), a flag pair or a keycap.
bool IsSingleEmoji(std::string_view text);
// A badge is one emoji or up to three characters of text.
bool IsValidBadge(std::string_view text);

}  // namespace game
