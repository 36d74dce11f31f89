#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/town/character_data.h"

namespace game {

class CharacterDatabase;

class DialogStep {
public:
    virtual ~DialogStep() = default;
    virtual bool IsSkippable() const { return true; }
};

// A step spoken by a character; without a character it is narration.
struct MessageStep : DialogStep {
    std::string character;  // characterId, empty for none
    EmotionType emotion = EmotionType::Default;
    std::string text;
};

struct ThoughtStep : DialogStep {
    std::string character;
    EmotionType emotion = EmotionType::Default;
    std::string text;
};

struct ImageStep : DialogStep {
    std::string image;  // an emoji
};

class DialogData {
public:
    std::string name;  // identifies it in logs
    std::string chapterTitle;
    std::vector<std::shared_ptr<DialogStep>> steps;

    static std::shared_ptr<DialogData> CreateRuntime(std::string chapterTitle,
                                                     std::vector<std::shared_ptr<DialogStep>> steps,
                                                     std::string name = "Runtime Dialog");
};

// The packaged dialogs, found by name.
class DialogDatabase {
public:
    std::vector<std::shared_ptr<DialogData>> dialogs;

    std::shared_ptr<DialogData> Find(std::string_view name) const;

    // Strict reading; a step that names a character must name one of `characters` when given.
    static bool Load(const std::filesystem::path& file, const CharacterDatabase* characters, DialogDatabase& out,
                     std::string* error);
};

}  // namespace game
