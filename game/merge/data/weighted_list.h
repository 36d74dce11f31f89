#pragma once
#include <vector>

#include "engine/core/log.h"
#include "engine/core/random.h"

namespace game {

// An ordered list of weighted choices. The order matters: ties and rounding go to earlier
// entries, and a list without any weight falls back to its first entry.
template <class T>
class WeightedList {
public:
    struct Entry {
        float weight = 0;
        T item{};
    };

    // What a pick returns: the chosen item (null only for an empty list) and how likely that
    // choice was, in percent.
    struct Pick {
        const T* item = nullptr;
        float chancePercent = 0;
    };

    std::vector<Entry> entries;

    WeightedList() = default;
    WeightedList(std::initializer_list<Entry> list) : entries(list) {}

    void Add(float weight, T item) { entries.push_back({weight, std::move(item)}); }
    bool Empty() const { return entries.empty(); }
    size_t Count() const { return entries.size(); }
    const std::vector<Entry>& Entries() const { return entries; }

    float TotalWeight() const {
        float total = 0;
        for (const auto& e : entries) total += e.weight;
        return total;
    }

    // Draws from the game's random source, r uniform in [0, total].
    Pick PickWithChance() const {
        if (entries.empty()) return PickAt(0);
        const float total = TotalWeight();
        return PickAt(total == 0 ? 0 : engine::Random::Range(0.0f, total));
    }

    // The same pick with a given draw r in [0, total]; exposed so that the walk can be checked
    // at exact boundaries.
    Pick PickAt(float r) const {
        if (entries.empty()) {
            engine::PlatformLog::Error("[WeightedList] PickWithChance: the list is empty, nothing picked.");
            return {};
        }
        const float total = TotalWeight();
        if (total == 0) {
            engine::LogManager::LogWarning("[WeightedList] PickWithChance: every weight is 0, the first entry is used.");
            return {&entries.front().item, 100.0f / static_cast<float>(entries.size())};
        }
        float running = 0;
        for (const auto& e : entries) {
            running += e.weight;
            if (running >= r) return {&e.item, e.weight / total * 100.0f};
        }
        // Only reachable when rounding leaves the running sum just short of r.
        return {&entries.front().item, entries.front().weight / total * 100.0f};
    }
};

}  // namespace game
