#pragma once
#include <cstdint>

#include "game/economy/currency_amount.h"
#include "game/merge/data/spawn_entry.h"
#include "game/merge/data/weighted_list.h"

namespace game {

// What an item grade does. Callers ask for the kind they understand (GetConfig<T>) and treat
// an absent or different kind as "no value".
class MergeGradeConfig {
public:
    virtual ~MergeGradeConfig() = default;
};

// A plain item: what selling it pays. 0 or less means it can only be deleted.
class ItemGradeConfig : public MergeGradeConfig {
public:
    int32_t sellPrice = 0;
    int32_t SellPrice() const { return sellPrice; }
};

// A currency item: what collecting it adds to which balance.
class CurrencyGradeConfig : public MergeGradeConfig {
public:
    CurrencyAmount currencyAmount;
    const CurrencyAmount& Amount() const { return currencyAmount; }
};

// An energy item: how much energy collecting it grants.
class EnergyGradeConfig : public MergeGradeConfig {
public:
    int32_t amount = 0;
    int32_t Amount() const { return amount; }
};

// Anything that produces board items from a weighted pool. Only its two kinds are made.
class SpawnPoolGradeConfig : public MergeGradeConfig {
public:
    WeightedList<SpawnEntry> spawnPool;
    const WeightedList<SpawnEntry>& SpawnPool() const { return spawnPool; }

protected:
    SpawnPoolGradeConfig() = default;
};

class SpawnerGradeConfig : public SpawnPoolGradeConfig {};

// A chest gives a limited number of products and then goes away.
class ChestGradeConfig : public SpawnPoolGradeConfig {
public:
    int32_t maxSpawns = 3;
    int32_t MaxSpawns() const { return maxSpawns; }
};

}  // namespace game
