#include "game/merge/item_discovery.h"

#include <fmt/format.h>

#include <algorithm>

#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/grid/merge_grid.h"

namespace game {

namespace {

bool IsProducer(MergeItemType type) { return type == MergeItemType::Spawner || type == MergeItemType::Chest; }

const WeightedList<SpawnEntry>* PoolOf(const MergeItemData& item, int32_t grade) {
    if (grade < 1 || grade > item.MaxGrade()) return nullptr;
    const auto* config = item.grades[static_cast<size_t>(grade - 1)].GetConfig<SpawnPoolGradeConfig>();
    return config ? &config->SpawnPool() : nullptr;
}

}  // namespace

const char* InfoCellStateName(InfoCellState state) {
    switch (state) {
        case InfoCellState::Open: return "open";
        case InfoCellState::Faded: return "faded";
        case InfoCellState::Mystery: return "mystery";
    }
    return "unknown";
}

std::string ItemDiscovery::Key(const std::string& typeId, int32_t grade) { return fmt::format("{}_{}", typeId, grade); }

bool ItemDiscovery::IsSeen(const std::string& typeId, int32_t grade) const {
    return seen_.count(Key(typeId, grade)) != 0;
}

void ItemDiscovery::MarkSeen(const std::string& typeId, int32_t grade) { seen_.insert(Key(typeId, grade)); }

bool ItemDiscovery::TryMarkSeen(const std::string& typeId, int32_t grade) {
    return seen_.insert(Key(typeId, grade)).second;
}

bool ItemDiscovery::Met(const std::string& typeId, int32_t grade, const MergeGrid* board, bool& gray) {
    gray = false;
    if (IsSeen(typeId, grade)) return true;
    bool halfLocked = false;
    if (!board || !board->TryGetInstanceState(typeId, grade, halfLocked)) return false;
    if (halfLocked) {
        gray = true;
        return false;
    }
    MarkSeen(typeId, grade);
    return true;
}

std::vector<InfoCellState> ItemDiscovery::Chain(const std::string& typeId, const MergeItemData* item,
                                                int32_t currentGrade, const MergeGrid* board) {
    std::vector<InfoCellState> chain;
    const int32_t top = item ? item->MaxGrade() : 0;
    for (int32_t g = 1; g <= top; ++g) {
        bool gray = false;
        if (g <= currentGrade || Met(typeId, g, board, gray)) chain.push_back(InfoCellState::Open);
        else chain.push_back(gray ? InfoCellState::Faded : InfoCellState::Mystery);
    }
    return chain;
}

ItemDiscovery::Producers ItemDiscovery::ProducersOf(const std::string& typeId, const MergeDatabase* catalogue,
                                                    const MergeGrid* board) {
    Producers out;
    if (!catalogue) return out;
    for (const MergeItemData& item : catalogue->Items()) {
        if (item.typeId.empty() || !IsProducer(item.ItemType())) continue;
        int32_t bestMet = 0, bestGray = 0;
        for (int32_t g = 1; g <= item.MaxGrade(); ++g) {
            const auto* pool = PoolOf(item, g);
            if (!pool) continue;
            const bool produces = std::any_of(pool->Entries().begin(), pool->Entries().end(),
                                              [&](const auto& e) { return e.item.typeId == typeId; });
            if (!produces) continue;
            out.any = true;
            bool gray = false;
            if (Met(item.typeId, g, board, gray)) bestMet = g;
            else if (gray) bestGray = g;
        }
        if (bestMet > 0) out.found.push_back({&item, bestMet, true});
        else if (bestGray > 0) out.found.push_back({&item, bestGray, false});
    }
    return out;
}

}  // namespace game
