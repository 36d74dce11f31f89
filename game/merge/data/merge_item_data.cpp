/*
 * Finds an item's grade record by its 1-based number and gives the default board template name for
 * a category.
 */
#include "game/merge/data/merge_item_data.h"

#include <algorithm>

#include "engine/core/log.h"

namespace game {

const MergeGradeData* MergeItemData::GetGradeData(int32_t grade) const {
    if (grades.empty()) {
        engine::PlatformLog::Error("[MergeItemData] GetGradeData: null returned, no grades defined for typeId: " + typeId);
        return nullptr;
    }
    // Clamped in 64 bits so that extreme grades cannot overflow the subtraction.
    const int64_t index = std::clamp<int64_t>(int64_t{grade} - 1, 0, static_cast<int64_t>(grades.size()) - 1);
    // With three grades, grade 0 gives -1, raised to index 0, and grade 9 gives 8, lowered to
    // index 2. The pointer refers into grades, so it must not be kept across a change to that
    // vector.
    return &grades[static_cast<size_t>(index)];
}

const char* MergeItemData::DefaultViewTemplate(MergeItemType type) {
    switch (type) {
        case MergeItemType::Item: return "MergeItem";
        case MergeItemType::CurrencyItem: return "CurrencyItem";
        case MergeItemType::EnergyItem: return "EnergyItem";
        case MergeItemType::Spawner: return "SpawnerObject";
        case MergeItemType::Chest: return "ChestObject";
    }
    return "MergeItem";
}

}  // namespace game
