/*
 * Reads the level table from a strict JSON file and finds the bundle a level pays. Load builds a
 * separate database entry by entry, and a failure raised on the way ends in its catch, which adds
 * the file name to the message. Lookups then turn a level into an index into that table.
 */
#include "game/economy/experience_database.h"

#include <algorithm>

#include "game/core/strict_config.h"
#include "game/economy/reward_reader.h"

namespace game {

using nlohmann::json;

const RewardBundle* ExperienceDatabase::GetLevelReward(int32_t level) const {
    if (level <= 1 || levels.empty()) return nullptr;
    const auto last = static_cast<int64_t>(levels.size()) - 1;
    // With three entries, level 2 gives index 0, level 4 gives index 2, and level 9 would give 7
    // but is held at 2.
    const auto index = std::min<int64_t>(static_cast<int64_t>(level) - 2, last);
    return &levels[static_cast<size_t>(index)].reward;
}

namespace {

std::string Text(const json& o, std::string_view key, std::string_view place) {
    // A missing key is allowed and reads as an empty text; only a value of another type fails.
    if (!o.contains(key)) return {};
    const auto& v = o[std::string(key)];
    if (!v.is_string()) StrictConfig::Fail(place, "\"" + std::string(key) + "\" must be a text");
    return v.get<std::string>();
}

}  // namespace

bool ExperienceDatabase::Load(const std::filesystem::path& file, ExperienceDatabase& out, std::string* error) {
    auto doc = StrictConfig::ReadObject(file, error);
    if (!doc) return false;
    const std::string name = file.string();
    try {
        ExperienceDatabase read;
        StrictConfig::OnlyKnown(*doc, {"levels", "expIcon", "appearAudioClip", "collectAudioClip"}, "");
        read.expIcon = Text(*doc, "expIcon", "");
        read.appearAudioClip = Text(*doc, "appearAudioClip", "");
        read.collectAudioClip = Text(*doc, "collectAudioClip", "");
        if (!doc->contains("levels")) StrictConfig::Fail("", "\"levels\" is missing");
        const auto& levels = (*doc)["levels"];
        if (!levels.is_array()) StrictConfig::Fail("", "\"levels\" must be an array");
        for (size_t i = 0; i < levels.size(); ++i) {
            // Messages name both the index and the level it pays for, so the first entry reads as
            // "levels[0] (level 2)".
            const std::string place = "levels[" + std::to_string(i) + "] (level " + std::to_string(i + 2) + ")";
            const auto& entry = levels[i];
            if (!entry.is_object()) StrictConfig::Fail(place, "must be an object");
            StrictConfig::OnlyKnown(entry, {"reward"}, place);
            if (!entry.contains("reward")) StrictConfig::Fail(place, "\"reward\" is missing");
            read.levels.push_back({RewardReader::ReadBundle(entry["reward"], place + ".reward")});
        }
        // Reached only after every entry has been read, so a bad last level cannot leave the
        // caller with half a table.
        out = std::move(read);
        return true;
    } catch (const StrictConfig::Failure& f) {
        if (error) *error = name + ": " + f.message;
        return false;
    }
}

}  // namespace game
