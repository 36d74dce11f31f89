/*
 * Converts item categories to and from their content-file names by scanning one shared table, so
 * both directions agree on the spelling.
 */
#include "game/merge/data/merge_item_type.h"

#include <array>
#include <utility>

namespace game {

namespace {
constexpr std::array<std::pair<MergeItemType, const char*>, 5> kNames{{
    {MergeItemType::Item, "Item"},
    {MergeItemType::CurrencyItem, "CurrencyItem"},
    {MergeItemType::EnergyItem, "EnergyItem"},
    {MergeItemType::Spawner, "Spawner"},
    {MergeItemType::Chest, "Chest"},
}};
}  // namespace

const char* MergeItemTypeName(MergeItemType type) {
    for (const auto& [value, name] : kNames)
        if (value == type) return name;
    return "Unknown";
}

// The match is exact and case-sensitive: "chest" gives nullopt, and so does "Unknown", which is
// not in the table.
std::optional<MergeItemType> ParseMergeItemType(std::string_view name) {
    for (const auto& [value, text] : kNames)
        if (name == text) return value;
    return std::nullopt;
}

}  // namespace game
