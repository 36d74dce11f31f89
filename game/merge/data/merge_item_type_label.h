#pragma once
#include <string>

#include "game/merge/data/merge_item_type.h"

namespace game {

// The caption over an item the player gets for the first time (rewards, spawner queue).
class MergeItemTypeLabel {
public:
    // A category missing from the table reads "New Item".
    static std::string GetNewLabel(MergeItemType itemType);
};

}  // namespace game
