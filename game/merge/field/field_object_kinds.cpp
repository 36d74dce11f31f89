/*
 * Gives board objects their action buttons, names, spawning rules and saved state. Spawners draw
 * from the weighted pool of their current grade. RefreshSpawnerVisuals recomputes their glow and
 * badge after changes of item, visibility, half-lock or enabled state, and a static list of
 * enabled spawners lets one switch refresh them together. Chests add a charge count that OnSpawned
 * lowers; like the hidden item of a locked cell, it travels through OnBeforeSave and OnAfterLoad
 * as JSON.
 */
#include "game/merge/field/field_object_kinds.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/field/field_save_records.h"
#include "game/merge/merge_controller.h"
#include "game/save/save_json.h"

namespace game {

ActionButtonConfig MergeItem::GetActionButton() const {
    const auto* g = GradeData();
    const auto* cfg = g ? g->GetConfig<ItemGradeConfig>() : nullptr;
    // A price of 25 gives a Sell button reading "+25"; a missing config or a price of 0 or less
    // falls through to Delete.
    if (cfg && cfg->sellPrice > 0)
        return {ActionButtonType::Sell, "Sell", "+" + std::to_string(cfg->sellPrice), cfg->sellPrice, false};
    return {ActionButtonType::Delete, "Delete", "", 0, false};
}

ActionButtonConfig EnergyItem::GetActionButton() const { return {ActionButtonType::None, "", "", 0, true}; }
std::string EnergyItem::GetDisplayName() const {
    const auto* g = GradeData();
    return g ? g->displayName : std::string();
}

ActionButtonConfig CurrencyItem::GetActionButton() const { return {ActionButtonType::None, "", "", 0, true}; }
std::string CurrencyItem::GetDisplayName() const {
    const auto* g = GradeData();
    return g ? g->displayName : std::string();
}

// ---------------------------------------------------------------- spawners

const WeightedList<SpawnEntry>* SpawnerObject::SpawnPool() const {
    const auto* g = GradeData();
    const auto* cfg = g ? g->GetConfig<SpawnPoolGradeConfig>() : nullptr;
    // Points into the grade's config, so it must not outlive that data; null when the grade or its
    // pool config is missing.
    return cfg ? &cfg->spawnPool : nullptr;
}

bool SpawnerObject::IsPoolEmpty() const {
    const auto* pool = SpawnPool();
    return !pool || pool->Empty();
}

std::pair<const SpawnEntry*, float> SpawnerObject::GetRandomSpawnWithChance() const {
    // Covers a null pool as well as an empty one, so the call below cannot dereference null. With
    // weights 1 and 3, drawing the second entry reports 3 / 4 * 100 = 75 percent.
    if (IsPoolEmpty()) return {nullptr, 0.0f};
    auto pick = SpawnPool()->PickWithChance();
    return {pick.item, pick.chancePercent};
}

ActionButtonConfig SpawnerObject::GetActionButton() const {
    return {ActionButtonType::Spawn, "Spawn", std::to_string(EnergyCost()), 0, true};
}

std::string SpawnerObject::GetDisplayName() const {
    if (const auto* g = GradeData(); g && !g->displayName.empty()) return g->displayName;
    return node() ? node()->name() : std::string();
}

// Update does not check these conditions again, so code that changes one of them has to call
// RefreshSpawnerVisuals.
bool SpawnerObject::IsUsable() const {
    return !energyVisualsSuppressed_ && !IsPoolEmpty() && IsVisualVisible() && !IsHalfLocked;
}

void SpawnerObject::RefreshSpawnerVisuals() {
    const bool usable = IsUsable();
    if (energyBadge) energyBadge->SetActive(usable && EnergyCost() > 0);
    // The glow starts only on the change to usable, so repeated refreshes do not restart its
    // phase. The last branch hides a glow node that was assigned while the spawner was already
    // unusable.
    if (usable && !particlesPlaying_) {
        particlesPlaying_ = true;
        glowTime_ = 0;
        if (spawnParticles) spawnParticles->SetActive(true);
    } else if (!usable && particlesPlaying_) {
        particlesPlaying_ = false;
        if (spawnParticles) spawnParticles->SetActive(false);
    } else if (!usable && spawnParticles) {
        spawnParticles->SetActive(false);
    }
}

void SpawnerObject::Update() {
    // A slow breathing glow behind a spawner that can be used.
    if (!particlesPlaying_ || !spawnParticles) return;
    glowTime_ += engine::Time::unscaledDeltaTime;
    // The alpha swings between 0.15 and 0.55, one cycle taking about 2.1 seconds (2π / 3).
    if (auto* img = spawnParticles->GetComponent<engine::ui::Image>()) img->color.a = 0.35f + 0.2f * std::sin(glowTime_ * 3.0f);
}

void SpawnerObject::SetEnergyVisualsSuppressed(bool suppressed) {
    // Set before the loop, because each refresh reads it through IsUsable.
    energyVisualsSuppressed_ = suppressed;
    for (auto* s : activeSpawners_) s->RefreshSpawnerVisuals();
}

void SpawnerObject::Init(const MergeItemData* data, int32_t grade) {
    MergeFieldObject::Init(data, grade);
    RefreshSpawnerVisuals();
}

void SpawnerObject::OnVisualsStateChanged(bool visible) {
    MergeFieldObject::OnVisualsStateChanged(visible);
    RefreshSpawnerVisuals();
}

void SpawnerObject::OnHalfLockedStateChanged(bool locked) {
    MergeFieldObject::OnHalfLockedStateChanged(locked);
    RefreshSpawnerVisuals();
}

void SpawnerObject::OnEnable() {
    // Keeps a repeated enable from listing the spawner twice. The list holds bare pointers, so
    // OnDisable has to run before the object is destroyed.
    if (std::find(activeSpawners_.begin(), activeSpawners_.end(), this) == activeSpawners_.end())
        activeSpawners_.push_back(this);
    RefreshSpawnerVisuals();
}

void SpawnerObject::OnDisable() { std::erase(activeSpawners_, this); }

// ---------------------------------------------------------------- chests

int32_t ChestObject::MaxSpawns() const {
    const auto* g = GradeData();
    const auto* cfg = g ? g->GetConfig<ChestGradeConfig>() : nullptr;
    return cfg ? cfg->maxSpawns : 0;
}

void ChestObject::Init(const MergeItemData* data, int32_t grade) {
    SpawnerObject::Init(data, grade);
    // Init refills the chest, so saved charges must be loaded after it or they would be
    // overwritten.
    RemainingSpawns = MaxSpawns();
}

void ChestObject::OnSpawned() {
    // From 1 charge this reaches 0 and the controller is asked to remove the chest; the count
    // never goes below 0.
    RemainingSpawns = std::max(0, RemainingSpawns - 1);
    if (RemainingSpawns == 0 && MergeController::Instance) MergeController::Instance->RemoveFromGridAnimated(this);
}

std::optional<std::string> ChestObject::OnBeforeSave() const {
    ChestSaveData record{RemainingSpawns};
    return SaveJson::ToJson(record);
}

void ChestObject::OnAfterLoad(const std::string& json) {
    // Reading into a local record leaves the current charges untouched when the JSON throws; the
    // error is logged and the load goes on.
    ChestSaveData record{RemainingSpawns};
    try {
        SaveJson::PopulateObject(json, &record);
        RemainingSpawns = record.RemainingSpawns;
    } catch (const std::exception& e) {
        engine::PlatformLog::Error(std::string("[Merge] A chest's saved charges do not read: ") + e.what());
    }
}

// ---------------------------------------------------------------- locked cells

std::optional<std::string> LockedCell::OnBeforeSave() const {
    LockedCellSaveData record{HiddenTypeId, HiddenGrade};
    return SaveJson::ToJson(record);
}

void LockedCell::OnAfterLoad(const std::string& json) {
    // Both fields are copied only after the whole record has been read, so a failure cannot pair a
    // new type with an old grade.
    LockedCellSaveData record{HiddenTypeId, HiddenGrade};
    try {
        SaveJson::PopulateObject(json, &record);
        HiddenTypeId = record.HiddenTypeId;
        HiddenGrade = record.HiddenGrade;
    } catch (const std::exception& e) {
        engine::PlatformLog::Error(std::string("[Merge] A locked cell's saved content does not read: ") + e.what());
    }
}

}  // namespace game
