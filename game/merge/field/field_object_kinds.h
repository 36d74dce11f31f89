#pragma once
#include <vector>

#include "game/merge/data/spawn_entry.h"
#include "game/merge/data/weighted_list.h"
#include "game/merge/field/merge_field_object.h"

namespace game {

// A plain item: sold for coins when its grade has a price, deleted otherwise.
class MergeItem : public MergeFieldObject {
public:
    bool CanDrag() const override { return !IsHalfLocked; }
    ActionButtonConfig GetActionButton() const override;
};

// An item that grants energy when used.
class EnergyItem : public MergeFieldObject {
public:
    bool CanDrag() const override { return !IsHalfLocked; }
    ActionButtonConfig GetActionButton() const override;
    std::string GetDisplayName() const override;
};

// An item that adds coins or gems when used.
class CurrencyItem : public MergeFieldObject {
public:
    bool CanDrag() const override { return !IsHalfLocked; }
    ActionButtonConfig GetActionButton() const override;
    std::string GetDisplayName() const override;
};

// Produces items from its grade's pool for energy.
class SpawnerObject : public MergeFieldObject {
public:
    static constexpr int32_t ENERGY_COST = 1;

    virtual int32_t EnergyCost() const { return ENERGY_COST; }
    virtual bool CanSpawn() const { return true; }
    virtual void OnSpawned() {}

    const WeightedList<SpawnEntry>* SpawnPool() const;
    bool IsPoolEmpty() const;
    // The weighted pick of the pool: the entry (or none) and its chance in percent.
    std::pair<const SpawnEntry*, float> GetRandomSpawnWithChance() const;

    static void SetEnergyVisualsSuppressed(bool suppressed);
    static bool EnergyVisualsSuppressed() { return energyVisualsSuppressed_; }
    static const std::vector<SpawnerObject*>& ActiveSpawners() { return activeSpawners_; }

    bool CanDrag() const override { return !IsHalfLocked; }
    ActionButtonConfig GetActionButton() const override;
    std::string GetDisplayName() const override;
    void Init(const MergeItemData* data, int32_t grade) override;
    void OnVisualsStateChanged(bool visible) override;
    void OnHalfLockedStateChanged(bool locked) override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    // The energy badge and the glow shown while the spawner can be used.
    engine::Node* energyBadge = nullptr;
    engine::Node* spawnParticles = nullptr;
    bool IsUsable() const;
    bool ParticlesPlaying() const { return particlesPlaying_; }
    void RefreshSpawnerVisuals();

private:
    static inline bool energyVisualsSuppressed_ = false;
    static inline std::vector<SpawnerObject*> activeSpawners_;
    bool particlesPlaying_ = false;
    float glowTime_ = 0;
};

// A spawner with a few free charges; it goes away after the last.
class ChestObject : public SpawnerObject {
public:
    int32_t RemainingSpawns = 0;
    int32_t MaxSpawns() const;
    int32_t EnergyCost() const override { return 0; }
    bool CanSpawn() const override { return RemainingSpawns > 0; }
    void OnSpawned() override;
    void Init(const MergeItemData* data, int32_t grade) override;
    std::optional<std::string> OnBeforeSave() const override;
    void OnAfterLoad(const std::string& customDataJson) override;
};

// Fog over a cell, hiding an item that comes out (gray) when a merge happens next to it.
class LockedCell : public MergeFieldObject {
public:
    std::string HiddenTypeId;
    int32_t HiddenGrade = 0;
    bool CanDrag() const override { return false; }
    ActionButtonConfig GetActionButton() const override { return ActionButtonConfig::None(); }
    std::string GetDisplayName() const override { return ""; }
    std::optional<std::string> OnBeforeSave() const override;
    void OnAfterLoad(const std::string& customDataJson) override;
};

// An item that stays where it is.
class LockedItem : public MergeFieldObject {
public:
    bool CanDrag() const override { return false; }
    ActionButtonConfig GetActionButton() const override { return ActionButtonConfig::None(); }
};

}  // namespace game
