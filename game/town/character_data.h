#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/types.h"

namespace game {

enum class EmotionType {
    Default = 0,
    Happy = 1,
    Sad = 2,
    Angry = 3,
    Surprised = 4,
    Scared = 5,
    Confused = 6,
    Embarrassed = 7,
    Proud = 8,
};

const char* EmotionTypeName(EmotionType emotion);

// A portrait is the character's emoji, with a small face beside it for a mood.
struct CharacterPortrait {
    std::string emoji;
    std::string badge;
    bool Empty() const { return emoji.empty() && badge.empty(); }
    bool operator==(const CharacterPortrait&) const = default;
};

struct EmotionEntry {
    EmotionType emotion = EmotionType::Default;
    CharacterPortrait sprite;
};

struct CharacterData {
    std::string characterId;
    std::string characterName = "???";
    engine::Color portraitColor{1, 1, 1, 1};
    CharacterPortrait defaultPortrait;
    bool isMainCharacter = false;
    std::vector<EmotionEntry> emotions;

    // The first entry for that emotion wins even when its picture is empty: an author who
    // lists a mood without a picture means "no picture", not "fall back".
    CharacterPortrait GetPortrait(EmotionType emotion) const;
};

class CharacterDatabase {
public:
    std::vector<CharacterData> characters;
    // A database built in code may leave the list out; GetCharacter reports that.
    bool hasCharacters = true;

    const CharacterData* GetCharacter(std::string_view characterId) const;

    // Reads the packaged character list strictly: the first value that does not read fails the
    // whole file with "<file>: <place>: <what is wrong>" and `out` is left as it was.
    static bool Load(const std::filesystem::path& file, CharacterDatabase& out, std::string* error);
};

}  // namespace game
