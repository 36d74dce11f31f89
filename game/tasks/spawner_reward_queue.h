#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/save/save_object.h"

namespace game {

struct SpawnerQueueEntry {
    std::string TypeId;
    int32_t Grade = 1;
    template <class V>
    void Fields(V& v) {
        v("TypeId", TypeId);
        v("Grade", Grade);
    }
    bool operator==(const SpawnerQueueEntry&) const = default;
};

// The spawners rewards have given and the player has not placed yet, under "SpawnerQueue"
// (type key SaveTypeKeys::kSpawnerQueueSave); oldest first.
struct SpawnerQueueSave : ISaveObject {
    static constexpr const char* KEY = "SpawnerQueue";
    std::vector<SpawnerQueueEntry> Entries;
    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Entries", Entries);
    }
};

// Spawners waiting to be placed, newest on top (the card offers the last one pushed).
class SpawnerRewardQueue {
public:
    engine::Event<> OnChanged;

    void Push(std::string typeId, int32_t grade);
    std::optional<SpawnerQueueEntry> Peek() const;
    // Nothing, and no event, when empty.
    std::optional<SpawnerQueueEntry> Pop();
    // Replaces the entries; raises nothing.
    void Restore(const std::vector<SpawnerQueueEntry>& saved);
    bool HasPending() const { return !entries_.empty(); }
    size_t Count() const { return entries_.size(); }
    const std::vector<SpawnerQueueEntry>& Entries() const { return entries_; }

private:
    std::vector<SpawnerQueueEntry> entries_;
};

}  // namespace game
