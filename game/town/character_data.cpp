/*
 * Turns the character file into a CharacterDatabase and answers lookups by id and by mood. Load
 * reads the document and passes each array element to ReadCharacter, which takes single values
 * through Text, Emoji and ReadEmotion. These readers hand the first bad value to
 * StrictConfig::Fail, which unwinds to the one catch in Load, where the message gets the file
 * name. Characters are gathered in a local database that is moved to the caller only at the end.
 */
#include "game/town/character_data.h"

#include <fmt/format.h>

#include <set>

#include "engine/core/json_color.h"
#include "engine/core/log.h"
#include "game/core/strict_config.h"

namespace game {

using nlohmann::json;

namespace {
// The position in this table is the enum value, so its order must match EmotionType: ReadEmotion
// and EmotionTypeName both index by it.
constexpr const char* kEmotionNames[] = {"Default", "Happy",    "Sad",         "Angry", "Surprised",
                                         "Scared",  "Confused", "Embarrassed", "Proud"};
constexpr int kEmotionCount = static_cast<int>(std::size(kEmotionNames));
// A picture is one emoji (joined ones such as a red-haired woman run to a dozen bytes).
constexpr size_t kMaxEmojiBytes = 32;

std::string Text(const json& object, std::string_view key, std::string_view place, bool required) {
    auto it = object.find(key);
    // A missing optional key reads as an empty string, while a key that is present with another
    // type fails even when it is optional.
    if (it == object.end()) {
        if (required) StrictConfig::Fail(place, fmt::format("\"{}\" is missing", key));
        return {};
    }
    if (!it->is_string()) StrictConfig::Fail(place, fmt::format("\"{}\" must be a string", key));
    return it->get<std::string>();
}

std::string Emoji(const json& object, std::string_view key, std::string_view place, bool required) {
    std::string value = Text(object, key, place, required);
    // The limit counts bytes, not characters: 32 bytes pass and 33 fail. An empty value is refused
    // only for a required picture, so an optional one may be written as an empty string.
    if (value.size() > kMaxEmojiBytes || (required && value.empty()))
        StrictConfig::Fail(place, fmt::format("\"{}\" must be one emoji", key));
    return value;
}

EmotionType ReadEmotion(const json& value, std::string_view place) {
    // Accepts the name in its exact case or its whole number: "Sad" and 2 both give Sad, while
    // "sad", 9, -1 and 2.0 all fall through to the failure at the end.
    if (value.is_string()) {
        for (int i = 0; i < kEmotionCount; ++i)
            if (value == kEmotionNames[i]) return static_cast<EmotionType>(i);
    } else if (value.is_number_integer() && value.get<int64_t>() >= 0 && value.get<int64_t>() < kEmotionCount) {
        return static_cast<EmotionType>(value.get<int>());
    }
    StrictConfig::Fail(place, "\"emotion\" must be one of Default, Happy, Sad, Angry, Surprised, Scared, Confused, "
                              "Embarrassed, Proud (or 0 to 8)");
}

CharacterData ReadCharacter(const json& c, const std::string& place) {
    if (!c.is_object()) StrictConfig::Fail(place, "must be an object");
    StrictConfig::OnlyKnown(c, {"characterId", "characterName", "portraitColor", "portrait", "isMainCharacter", "emotions"},
                            place);
    CharacterData data;
    data.characterId = Text(c, "characterId", place, true);
    if (data.characterId.empty()) StrictConfig::Fail(place, "\"characterId\" must not be empty");
    // Once the id is known it joins the place, so later messages name the character as well as its
    // index.
    const std::string named = fmt::format("{} \"{}\"", place, data.characterId);
    // Leaving the key out keeps the default name from the struct; a key that is there must hold a
    // string, though an empty one is accepted.
    if (c.contains("characterName")) data.characterName = Text(c, "characterName", named, true);
    if (c.contains("portraitColor") && !engine::ColorFromJson(c["portraitColor"], data.portraitColor))
        StrictConfig::Fail(named, fmt::format("\"portraitColor\" must be {}", engine::kJsonColorForms));
    // Must be read before the emotions, because an entry without its own emoji copies this one.
    data.defaultPortrait.emoji = Emoji(c, "portrait", named, true);
    if (c.contains("isMainCharacter")) {
        if (!c["isMainCharacter"].is_boolean()) StrictConfig::Fail(named, "\"isMainCharacter\" must be true or false");
        data.isMainCharacter = c["isMainCharacter"].get<bool>();
    }
    if (c.contains("emotions")) {
        if (!c["emotions"].is_array()) StrictConfig::Fail(named, "\"emotions\" must be an array");
        size_t i = 0;
        for (const auto& e : c["emotions"]) {
            const std::string where = fmt::format("{}.emotions[{}]", named, i++);
            if (!e.is_object()) StrictConfig::Fail(where, "must be an object");
            StrictConfig::OnlyKnown(e, {"emotion", "emoji", "badge"}, where);
            if (!e.contains("emotion")) StrictConfig::Fail(where, "\"emotion\" is missing");
            EmotionEntry entry;
            entry.emotion = ReadEmotion(e["emotion"], where);
            // The mood keeps the character's own face unless the entry draws another.
            entry.sprite.emoji = e.contains("emoji") ? Emoji(e, "emoji", where, false) : data.defaultPortrait.emoji;
            entry.sprite.badge = Emoji(e, "badge", where, false);
            data.emotions.push_back(std::move(entry));
        }
    }
    return data;
}
}  // namespace

const char* EmotionTypeName(EmotionType emotion) {
    const int i = static_cast<int>(emotion);
    // The range check covers an enum value cast from some other number: it gets an empty name
    // instead of a read outside the table.
    return i >= 0 && i < kEmotionCount ? kEmotionNames[i] : "";
}

CharacterPortrait CharacterData::GetPortrait(EmotionType emotion) const {
    for (const auto& e : emotions)
        if (e.emotion == emotion) return e.sprite;
    return defaultPortrait;
}

const CharacterData* CharacterDatabase::GetCharacter(std::string_view characterId) const {
    if (!hasCharacters || characterId.empty()) {
        engine::PlatformLog::Error(
            "[CharacterDatabase] GetCharacter: null returned (characters array null or characterId empty). "
            "characterId: " +
            std::string(characterId));
        return nullptr;
    }
    // The result points into the vector, so it holds only as long as the list is not resized or
    // replaced.
    for (const auto& c : characters)
        if (c.characterId == characterId) return &c;
    engine::PlatformLog::Error("[CharacterDatabase] GetCharacter: null returned, no character found with id: " +
                               std::string(characterId));
    return nullptr;
}

bool CharacterDatabase::Load(const std::filesystem::path& file, CharacterDatabase& out, std::string* error) {
    auto doc = StrictConfig::ReadObject(file, error);
    if (!doc) return false;
    try {
        StrictConfig::OnlyKnown(*doc, {"characters"}, "");
        if (!doc->contains("characters") || !(*doc)["characters"].is_array())
            StrictConfig::Fail("", "expected an object with a \"characters\" array");
        CharacterDatabase read;
        std::set<std::string> ids;
        int mainCharacters = 0;
        size_t i = 0;
        for (const auto& c : (*doc)["characters"]) {
            const std::string place = fmt::format("characters[{}]", i++);
            CharacterData data = ReadCharacter(c, place);
            // The insert reports false for an id already in the set. Lookups stop at the first
            // match, so a second character with the same id could never be found.
            if (!ids.insert(data.characterId).second)
                StrictConfig::Fail(place, fmt::format("the id \"{}\" is used twice", data.characterId));
            // The flag adds 0 or 1, which makes this a count; a file without a main character is
            // accepted.
            mainCharacters += data.isMainCharacter;
            read.characters.push_back(std::move(data));
        }
        // Messages are laid out by who speaks; two player characters would put both on her side.
        if (mainCharacters > 1) StrictConfig::Fail("characters", "more than one has \"isMainCharacter\"");
        out = std::move(read);
        return true;
    } catch (const StrictConfig::Failure& f) {
        if (error) *error = file.string() + ": " + f.message;
        return false;
    }
}

}  // namespace game
