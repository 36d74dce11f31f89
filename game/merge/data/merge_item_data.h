#pragma once
#include <string>
#include <vector>

#include "game/merge/data/merge_grade_data.h"
#include "game/merge/data/merge_item_type.h"

namespace game {

// One item kind: its key, its category, the view template its instances are made from, and
// its grades. Grades are 1-based: grades[0] describes grade 1.
class MergeItemData {
public:
    std::string typeId;  // empty: the definition cannot be reached
    MergeItemType itemType = MergeItemType::Item;
    // Name of the board template ("MergeItem", "EnergyItem", "CurrencyItem", "SpawnerObject",
    // "ChestObject", "LockedItem"); it fixes how instances behave on the board.
    std::string viewTemplate;
    std::vector<MergeGradeData> grades;

    const std::string& TypeId() const { return typeId; }
    MergeItemType ItemType() const { return itemType; }
    const std::string& ViewTemplate() const { return viewTemplate; }
    const std::vector<MergeGradeData>& Grades() const { return grades; }
    int32_t MaxGrade() const { return static_cast<int32_t>(grades.size()); }

    // The grade clamped into [1, MaxGrade]; null, with an error, when there are no grades.
    const MergeGradeData* GetGradeData(int32_t grade) const;

    // The template an item of this category uses unless its definition names another.
    static const char* DefaultViewTemplate(MergeItemType type);
};

}  // namespace game
