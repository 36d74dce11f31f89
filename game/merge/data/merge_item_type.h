#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace game {

// What kind of thing an item is, for the interface and for producer look-ups. How an instance
// behaves on the board comes from the item's view template, which should agree with it.
enum class MergeItemType : int32_t {
    Item = 0,
    CurrencyItem = 1,
    EnergyItem = 2,
    Spawner = 3,
    Chest = 4,
};

// The name used in content files ("Item", "CurrencyItem", ...); "Unknown" for other values.
const char* MergeItemTypeName(MergeItemType type);
std::optional<MergeItemType> ParseMergeItemType(std::string_view name);

}  // namespace game
