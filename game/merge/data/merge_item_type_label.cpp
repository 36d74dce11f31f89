/*
 * Maps an item category to the caption for a new item, with the plain item caption for values
 * outside the switch.
 */
#include "game/merge/data/merge_item_type_label.h"

namespace game {

std::string MergeItemTypeLabel::GetNewLabel(MergeItemType itemType) {
    switch (itemType) {
        case MergeItemType::Item: return "New Item";
        case MergeItemType::CurrencyItem: return "New Currency";
        case MergeItemType::EnergyItem: return "New Energy";
        case MergeItemType::Spawner: return "New Spawner";
        case MergeItemType::Chest: return "New Chest";
    }
    return "New Item";
}

}  // namespace game
