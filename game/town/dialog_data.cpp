/*
 * Reads the packaged dialogs from JSON and finds them by name. Load walks the dialogs array and
 * hands each step to ReadStep, which builds the step type named by "type" with the help of the
 * small field readers. Each reader receives a place string, so an error can say where it arose.
 * Any broken rule goes through StrictConfig::Fail, whose exception Load catches and turns into the
 * error text. The readers rely on Fail not returning.
 */
#include "game/town/dialog_data.h"

#include <fmt/format.h>

#include <set>

#include "game/core/strict_config.h"

namespace game {

using nlohmann::json;

namespace {
// Returns a required string member. An empty string passes, so callers that need content check for
// it themselves.
std::string Text(const json& object, std::string_view key, std::string_view place) {
    auto it = object.find(key);
    if (it == object.end()) StrictConfig::Fail(place, fmt::format("\"{}\" is missing", key));
    if (!it->is_string()) StrictConfig::Fail(place, fmt::format("\"{}\" must be a string", key));
    return it->get<std::string>();
}

// Accepts a name or an integer by trying each value from 0 through Proud. The integer 3 matches on
// the fourth pass, while 3.0 is refused because it is not stored as an integer. A missing member
// gives Default.
EmotionType ReadEmotion(const json& step, std::string_view place) {
    auto it = step.find("emotion");
    if (it == step.end()) return EmotionType::Default;
    for (int i = 0; i <= static_cast<int>(EmotionType::Proud); ++i) {
        const auto e = static_cast<EmotionType>(i);
        if ((it->is_string() && *it == EmotionTypeName(e)) || (it->is_number_integer() && it->get<int64_t>() == i))
            return e;
    }
    StrictConfig::Fail(place, "\"emotion\" must be one of Default, Happy, Sad, Angry, Surprised, Scared, Confused, "
                              "Embarrassed, Proud (or 0 to 8)");
}

// Returns an empty id only when the member is absent, which marks narration; a present but empty
// one is an error. With a null character database the id is returned without being looked up.
std::string Speaker(const json& step, std::string_view place, const CharacterDatabase* characters) {
    if (!step.contains("character")) return {};
    std::string id = Text(step, "character", place);
    if (id.empty()) StrictConfig::Fail(place, "\"character\" must not be empty (leave it out for narration)");
    if (characters) {
        bool known = false;
        for (const auto& c : characters->characters) known = known || c.characterId == id;
        if (!known) StrictConfig::Fail(place, fmt::format("\"character\" names no character: \"{}\"", id));
    }
    return id;
}

std::shared_ptr<DialogStep> ReadStep(const json& s, const std::string& place, const CharacterDatabase* characters) {
    if (!s.is_object()) StrictConfig::Fail(place, "must be an object");
    const std::string type = Text(s, "type", place);
    if (type == "Message" || type == "Thought") {
        StrictConfig::OnlyKnown(s, {"type", "character", "emotion", "text"}, place);
        // Message and Thought are separate types with the same fields, so a generic lambda fills
        // either one and returns its own pointer type.
        auto fill = [&](auto step) {
            step->character = Speaker(s, place, characters);
            step->emotion = ReadEmotion(s, place);
            step->text = Text(s, "text", place);
            return step;
        };
        if (type == "Message") return fill(std::make_shared<MessageStep>());
        return fill(std::make_shared<ThoughtStep>());
    }
    if (type == "Image") {
        StrictConfig::OnlyKnown(s, {"type", "image"}, place);
        auto step = std::make_shared<ImageStep>();
        step->image = Text(s, "image", place);
        // The limit counts bytes, not visible characters: a family emoji of four 4-byte code
        // points and three 3-byte joiners is one picture but takes 25.
        if (step->image.empty() || step->image.size() > 32) StrictConfig::Fail(place, "\"image\" must be one emoji");
        return step;
    }
    StrictConfig::Fail(place, "\"type\" must be \"Message\", \"Thought\" or \"Image\"");
}
}  // namespace

// Builds a dialog in code without the checks Load makes. It is not added to any database, so Find
// won't return it.
std::shared_ptr<DialogData> DialogData::CreateRuntime(std::string chapterTitle,
                                                      std::vector<std::shared_ptr<DialogStep>> steps,
                                                      std::string name) {
    auto d = std::make_shared<DialogData>();
    d->name = std::move(name);
    d->chapterTitle = std::move(chapterTitle);
    d->steps = std::move(steps);
    return d;
}

// Compares exactly and returns the first match, or null. Load refuses duplicate names, so in a
// loaded database there is at most one.
std::shared_ptr<DialogData> DialogDatabase::Find(std::string_view name) const {
    for (const auto& d : dialogs)
        if (d->name == name) return d;
    return nullptr;
}

bool DialogDatabase::Load(const std::filesystem::path& file, const CharacterDatabase* characters, DialogDatabase& out,
                          std::string* error) {
    auto doc = StrictConfig::ReadObject(file, error);
    if (!doc) return false;
    try {
        StrictConfig::OnlyKnown(*doc, {"dialogs"}, "");
        if (!doc->contains("dialogs") || !(*doc)["dialogs"].is_array())
            StrictConfig::Fail("", "expected an object with a \"dialogs\" array");
        // Everything is read into a local database and moved to out only at the end, so a failure
        // in the last dialog still leaves out as it was.
        DialogDatabase read;
        std::set<std::string> names;
        size_t i = 0;
        for (const auto& d : (*doc)["dialogs"]) {
            std::string place = fmt::format("dialogs[{}]", i++);
            if (!d.is_object()) StrictConfig::Fail(place, "must be an object");
            StrictConfig::OnlyKnown(d, {"name", "chapterTitle", "steps"}, place);
            auto dialog = std::make_shared<DialogData>();
            dialog->name = Text(d, "name", place);
            if (dialog->name.empty()) StrictConfig::Fail(place, "\"name\" must not be empty");
            // The set's insert reports false when the name is already there, which catches a
            // duplicate in the same step that records the name.
            if (!names.insert(dialog->name).second)
                StrictConfig::Fail(place, fmt::format("the name \"{}\" is used twice", dialog->name));
            // From here errors also give the name: the first step of the third dialog, if called
            // intro, is reported as dialogs[2] "intro".steps[0].
            place += " \"" + dialog->name + "\"";
            if (d.contains("chapterTitle")) dialog->chapterTitle = Text(d, "chapterTitle", place);
            if (!d.contains("steps") || !d["steps"].is_array()) StrictConfig::Fail(place, "\"steps\" must be an array");
            size_t j = 0;
            for (const auto& s : d["steps"])
                dialog->steps.push_back(ReadStep(s, fmt::format("{}.steps[{}]", place, j++), characters));
            read.dialogs.push_back(std::move(dialog));
        }
        out = std::move(read);
        return true;
    } catch (const StrictConfig::Failure& f) {
        if (error) *error = file.string() + ": " + f.message;
        return false;
    }
}

}  // namespace game
