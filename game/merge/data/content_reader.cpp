/*
 * Reads JSON content strictly and turns mistakes into an Error that names the file and the place.
 * A caller gets a value from ReadFile or Parse, tests its shape with ExpectObject and
 * CheckMembers, and then takes members through the typed getters, which look them up with Find.
 * The required getters call Require first and then their plain counterpart. Colour and picture
 * reading is built from these getters and from the emoji tests at the end. Fail throws, so the
 * first mistake ends the reading, and the code after a check may rely on it.
 */
#include "game/merge/data/content_reader.h"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/prefs.h"
#include "engine/render/text_runs.h"

namespace game {

using nlohmann::json;

namespace {

const char* TypeName(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "true/false";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return "a number";
        case json::value_t::string: return "text";
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        // Reached by the library's binary and discarded kinds.
        default: return "something else";
    }
}

// Returns -1 for a character that is not a hex digit, which ColorValue tests before using the
// value; 'b' and 'B' both give 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sets `valid` itself, so the caller need not prepare it, but the pointer must not be null.
// Decoding goes on after a malformed byte, so test `valid` before using the result.
std::vector<char32_t> CodePoints(std::string_view text, bool* valid) {
    std::vector<char32_t> cps;
    *valid = true;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t before = pos;
        const char32_t cp = engine::render::DecodeUtf8(text, pos);
        // The decoder turns malformed bytes into U+FFFD; a real U+FFFD takes three bytes.
        if (cp == 0xFFFD && pos - before != 3) *valid = false;
        cps.push_back(cp);
    }
    return cps;
}

}  // namespace

// An empty side adds no comma: "items[3]" and "grade 2" give "items[3], grade 2", while an empty
// first part gives just "grade 2".
std::string ContentReader::Join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    return std::string(a) + ", " + std::string(b);
}

std::string ContentReader::Format(std::string_view place, std::string_view message) const {
    std::string out = file_ + ": ";
    if (!place.empty()) out += std::string(place) + ": ";
    out += message;
    return out;
}

void ContentReader::Fail(std::string_view place, std::string_view message) const {
    throw Error(Format(place, message));
}

json ContentReader::ReadFile(const std::string& path) const {
    auto text = engine::ReadWholeFile(path);
    // Fail does not return, so the text is present when it is dereferenced below.
    if (!text) Fail("", "cannot read the file");
    return Parse(*text);
}

json ContentReader::Parse(std::string_view text) const {
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        // what() reads "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        std::string what = e.what();
        // Drops the library's tag up to and including "] "; a message of another shape is kept
        // whole.
        if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
            what = what.substr(close + 2);
        Fail("", what);
    }
}

void ContentReader::ExpectObject(const json& value, std::string_view place) const {
    if (!value.is_object()) Fail(place, std::string("must be an object ({ ... }), not ") + TypeName(value));
}

void ContentReader::CheckMembers(const json& object, std::initializer_list<std::string_view> known,
                                 std::string_view place) const {
    // Needs an object, because key() throws a library exception for the elements of a list. Test
    // with ExpectObject or is_object first.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        if (key.starts_with('_')) continue;
        bool found = false;
        for (auto k : known) found = found || k == key;
        if (found) continue;
        std::string list;
        for (auto k : known) list += (list.empty() ? "" : ", ") + Quote(k);
        // Throws at the first unknown member, so a second misspelling shows up only after this one
        // is corrected.
        Fail(place, "unknown member " + Quote(key) + " (known: " + list + ")");
    }
}

// The pointer leads into `object`, so it must not outlive it. A member written as null is found,
// not missing, and the typed getters then reject it instead of using their fallback.
const json* ContentReader::Find(const json& object, std::string_view key) const {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const json& ContentReader::Require(const json& object, std::string_view key, std::string_view place) const {
    const json* v = Find(object, key);
    if (!v) Fail(place, Quote(key) + " is missing");
    return *v;
}

std::string ContentReader::String(const json& object, std::string_view key, std::string_view place,
                                  std::string fallback) const {
    const json* v = Find(object, key);
    if (!v) return fallback;
    if (!v->is_string()) Fail(place, Quote(key) + " must be text, not " + TypeName(*v));
    return v->get<std::string>();
}

std::string ContentReader::RequiredString(const json& object, std::string_view key, std::string_view place) const {
    // Called for its check alone: it throws when the member is missing, so the fallback of String
    // is never used.
    Require(object, key, place);
    return String(object, key, place);
}

int32_t ContentReader::Int(const json& object, std::string_view key, std::string_view place, int32_t fallback,
                           int32_t min) const {
    const json* v = Find(object, key);
    // The fallback is returned as it is, without being compared with `min`.
    if (!v) return fallback;
    // The test is on how the number is written: 3.0 is stored as a floating-point value and fails,
    // although it is whole.
    if (!v->is_number_integer())
        Fail(place, Quote(key) + " must be a whole number, not " +
                        (v->is_number() ? std::string("a fraction (") + v->dump() + ")" : TypeName(*v)));
    // Unsigned values above the signed range read as negative through get<int64_t>.
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        Fail(place, Quote(key) + " is too large");
    const int64_t n = v->get<int64_t>();
    // Catches large values held as signed integers, which the unsigned test above does not look
    // at.
    if (n > std::numeric_limits<int32_t>::max()) Fail(place, Quote(key) + " is too large");
    if (n < min) Fail(place, Quote(key) + " must be at least " + std::to_string(min) + ", not " + std::to_string(n));
    // n now lies between `min` and the int32_t maximum, and `min` is an int32_t itself, so the
    // cast loses nothing.
    return static_cast<int32_t>(n);
}

int32_t ContentReader::RequiredInt(const json& object, std::string_view key, std::string_view place,
                                   int32_t min) const {
    Require(object, key, place);
    // The 0 is only a placeholder, since Require has already made sure that the member exists.
    return Int(object, key, place, 0, min);
}

float ContentReader::Float(const json& object, std::string_view key, std::string_view place, float fallback) const {
    const json* v = Find(object, key);
    if (!v) return fallback;
    if (!v->is_number()) Fail(place, Quote(key) + " must be a number, not " + TypeName(*v));
    const double d = v->get<double>();
    // Tested as a double before narrowing, because converting a value outside the float range is
    // undefined. For example 1e39 fails, as the largest float is about 3.4e38.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) Fail(place, Quote(key) + " is out of range");
    return static_cast<float>(d);
}

float ContentReader::RequiredFloat(const json& object, std::string_view key, std::string_view place) const {
    Require(object, key, place);
    return Float(object, key, place, 0);
}

bool ContentReader::Bool(const json& object, std::string_view key, std::string_view place, bool fallback) const {
    const json* v = Find(object, key);
    if (!v) return fallback;
    // Numbers and text do not count as truth values, so 1 and "true" both fail.
    if (!v->is_boolean()) Fail(place, Quote(key) + " must be true or false, not " + TypeName(*v));
    return v->get<bool>();
}

engine::Color ContentReader::ColorValue(const json& v, std::string_view place) const {
    const char* expected = "a colour must be \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a] with parts from 0 to 1";
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') Fail(place, expected);
        // Alpha starts at 1, so the short form without it gives an opaque colour.
        float parts[4] = {1, 1, 1, 1};
        // Seven characters give i = 0 to 2 and nine give i = 0 to 3; the size test above ensures
        // that both digits of each pair exist.
        for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
            const int hi = HexDigit(s[1 + i * 2]), lo = HexDigit(s[2 + i * 2]);
            if (hi < 0 || lo < 0) Fail(place, expected);
            // Maps a pair of digits to 0..1: "80" is 8 * 16 + 0 = 128, and 128 / 255 is about
            // 0.502.
            parts[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        return {parts[0], parts[1], parts[2], parts[3]};
    }
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        float parts[4] = {1, 1, 1, 1};
        for (size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_number()) Fail(place, expected);
            const double d = v[i].get<double>();
            // Written as a negated range so that a NaN, for which each comparison is false, would
            // fail as well.
            if (!(d >= 0 && d <= 1)) Fail(place, expected);
            parts[i] = static_cast<float>(d);
        }
        return {parts[0], parts[1], parts[2], parts[3]};
    }
    // Other types and lists of another length end here; Fail throws, so no return value is needed.
    Fail(place, expected);
}

engine::Color ContentReader::Color(const json& object, std::string_view key, std::string_view place,
                                   engine::Color fallback) const {
    const json* v = Find(object, key);
    if (!v) return fallback;
    // The member name joins the place because the messages of ColorValue do not know which member
    // they are about.
    return ColorValue(*v, Join(place, Quote(key)));
}

engine::Vec3 ContentReader::Vec3(const json& object, std::string_view key, std::string_view place,
                                 engine::Vec3 fallback) const {
    const json* v = Find(object, key);
    if (!v) return fallback;
    if (!v->is_array() || v->size() != 3) Fail(place, Quote(key) + " must be a list of three numbers [x, y, z]");
    float parts[3];
    for (size_t i = 0; i < 3; ++i) {
        // Tested before get<double>, which would otherwise raise the library's own exception
        // without file or place.
        if (!(*v)[i].is_number()) Fail(place, Quote(key) + " must be a list of three numbers [x, y, z]");
        const double d = (*v)[i].get<double>();
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
            Fail(place, Quote(key) + " is out of range");
        parts[i] = static_cast<float>(d);
    }
    return {parts[0], parts[1], parts[2]};
}

ItemSprite ContentReader::SpriteValue(const json& value, std::string_view place) const {
    if (value.is_string()) {
        ItemSprite sprite;
        // The short form sets just the emoji; tint and badge keep the defaults of ItemSprite.
        sprite.emoji = value.get<std::string>();
        if (!IsSingleEmoji(sprite.emoji)) Fail(place, Quote(sprite.emoji) + " is not a single emoji");
        return sprite;
    }
    if (!value.is_object()) Fail(place, "a picture must be an emoji (\"🔒\") or {\"emoji\": ..., \"tint\": ..., \"badge\": ...}");
    // Unknown members are rejected here and not in InlineSprite, whose object may carry members
    // that belong to its caller.
    CheckMembers(value, {"emoji", "tint", "badge"}, place);
    return InlineSprite(value, place);
}

ItemSprite ContentReader::InlineSprite(const json& object, std::string_view place) const {
    ItemSprite sprite;
    sprite.emoji = RequiredString(object, "emoji", place);
    if (!IsSingleEmoji(sprite.emoji)) Fail(place, "\"emoji\" " + Quote(sprite.emoji) + " is not a single emoji");
    // The sprite's own default tint serves as the fallback, so a missing "tint" changes nothing.
    sprite.tint = Color(object, "tint", place, sprite.tint);
    sprite.badge = String(object, "badge", place);
    // Find tells a missing badge from an empty one: without the member the badge stays empty and
    // passes, while "badge": "" fails.
    if (Find(object, "badge") && !IsValidBadge(sprite.badge))
        Fail(place, "\"badge\" " + Quote(sprite.badge) + " must be one emoji or up to three characters");
    return sprite;
}

// Works on code points, since one visible emoji may consist of several. The first one decides the
// kind (keycap, flag or pictograph), and the rest must then fit that kind.
bool IsSingleEmoji(std::string_view text) {
    constexpr char32_t kZwj = 0x200D, kSelector = 0xFE0F, kKeycap = 0x20E3;
    bool valid = false;
    const auto cps = CodePoints(text, &valid);
    if (!valid || cps.empty()) return false;
    const char32_t first = cps[0];
    const auto isRegional = [](char32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; };
    // Digits, # and * are ordinary text alone and count only as a keycap, with U+20E3 directly
    // after them or after the selector U+FE0F. A plain "1" fails.
    if ((first >= '0' && first <= '9') || first == '#' || first == '*') {
        return (cps.size() == 2 && cps[1] == kKeycap) ||
               (cps.size() == 3 && cps[1] == kSelector && cps[2] == kKeycap);
    }
    // A flag is exactly two regional indicators; one alone or three in a row fail.
    if (isRegional(first)) return cps.size() == 2 && isRegional(cps[1]);
    // A character that is not shown as an emoji by default still counts when U+FE0F follows it.
    const bool pictograph = engine::render::IsEmojiPresentation(first) || (cps.size() > 1 && cps[1] == kSelector);
    if (!pictograph) return false;
    for (size_t i = 1; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        // The two ranges are the skin tones and the tag characters used in some flags; they alter
        // the picture before them and do not start a new one.
        const bool modifier = cp == kSelector || cp == kKeycap || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
                              (cp >= 0xE0020 && cp <= 0xE007F);
        if (modifier) continue;
        // A joiner must be followed by another picture, which then belongs to this grapheme.
        if (cp == kZwj && i + 1 < cps.size() && cps[i + 1] > 0x20 && cps[i + 1] != kZwj) {
            // Steps over the joined picture too. For U+1F469 U+200D U+1F9B0 the joiner is at i =
            // 1, this moves to 2, the loop to 3, and the text passes. A joiner at the end fails.
            ++i;
            continue;
        }
        // A second picture without a joiner ends here, so two emoji side by side are rejected.
        return false;
    }
    return true;
}

bool IsValidBadge(std::string_view text) {
    // Tried first because one emoji can have more than three code points, which the length limit
    // below would refuse.
    if (IsSingleEmoji(text)) return true;
    bool valid = false;
    const auto cps = CodePoints(text, &valid);
    // The limit counts code points, not bytes, so three accented letters fit even though they take
    // more than three bytes.
    if (!valid || cps.empty() || cps.size() > 3) return false;
    // Control characters, such as a line break or a tab, are refused even within the length limit.
    for (char32_t cp : cps)
        if (cp < 0x20 || cp == 0x7F) return false;
    return true;
}

}  // namespace game
