#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/merge/data/merge_item_data.h"

namespace game {

// Every item kind that can stand on the board. Read-only once loaded; the merge controller
// calls Init when the board starts, which also makes this the process-wide instance.
class MergeDatabase {
public:
    static inline MergeDatabase* Instance = nullptr;

    std::vector<MergeItemData> items;
    float rareSpawnChancePercent = 20;
    std::string appearAudioClip;   // sound keys
    std::string collectAudioClip;

    MergeDatabase() = default;
    MergeDatabase(const MergeDatabase&) = default;
    MergeDatabase& operator=(const MergeDatabase&) = default;
    MergeDatabase(MergeDatabase&&) = default;
    MergeDatabase& operator=(MergeDatabase&&) = default;
    ~MergeDatabase();

    const std::vector<MergeItemData>& Items() const { return items; }
    const std::string& AppearAudioClip() const { return appearAudioClip; }
    const std::string& CollectAudioClip() const { return collectAudioClip; }

    // Records this as the instance and builds the look-up, which a freshly loaded database
    // lacks until then. Definitions without a typeId are skipped, and a later definition with
    // the same typeId replaces an earlier one.
    void Init();

    // Logs an error and returns null for an empty or unknown typeId.
    const MergeItemData* GetItem(std::string_view typeId) const;
    // For callers that only probe: never logs.
    bool HasItem(std::string_view typeId) const;

    // Whether a spawn of this chance counts as rare; false while there is no instance.
    static bool IsRareChance(float chancePercent);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Indices into items, so that a copy of the database looks up its own definitions.
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> lookup_;
};

}  // namespace game
