/*
 * Looks items up by typeId through a map of indices that Init builds, so Init has to run before
 * the first look-up and again after items changes.
 */
#include "game/merge/data/merge_database.h"

#include "engine/core/log.h"

namespace game {

MergeDatabase::~MergeDatabase() {
    // A copy or temporary that is not the instance must not clear the pointer when it goes away.
    if (Instance == this) Instance = nullptr;
}

void MergeDatabase::Init() {
    Instance = this;
    lookup_.clear();
    lookup_.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].typeId.empty()) continue;
        lookup_.insert_or_assign(items[i].typeId, i);
    }
}

const MergeItemData* MergeDatabase::GetItem(std::string_view typeId) const {
    if (typeId.empty()) {
        engine::PlatformLog::Error("[MergeDatabase] GetItem: null returned, typeId is null or empty.");
        return nullptr;
    }
    auto it = lookup_.find(typeId);
    if (it == lookup_.end() || it->second >= items.size()) {
        engine::PlatformLog::Error("[MergeDatabase] GetItem: null returned, no item found with typeId: " + std::string(typeId));
        return nullptr;
    }
    return &items[it->second];
}

bool MergeDatabase::HasItem(std::string_view typeId) const {
    if (typeId.empty()) return false;
    auto it = lookup_.find(typeId);
    return it != lookup_.end() && it->second < items.size();
}

bool MergeDatabase::IsRareChance(float chancePercent) {
    // The limit is inclusive: at the default of 20, a chance of 20 is rare and 20.5 is not.
    return Instance != nullptr && chancePercent <= Instance->rareSpawnChancePercent;
}

}  // namespace game
