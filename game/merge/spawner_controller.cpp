/*
 * Turns the activation of a spawner into a new item on the board and animates its way there.
 * TryActivate runs the checks, picks a product, finds a cell, takes the energy and places the
 * object, so the board and the save are settled before the animation ends. Fly then moves a
 * separate icon along ArcPosition in two chained tweens, and its arrival shows the real object and
 * reports it as met. The grid and database must be set beforehand, or an activation does nothing.
 */
#include "game/merge/spawner_controller.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/image.h"
#include "engine/ui/particles.h"
#include "engine/ui/rect_transform.h"
#include "game/core/ref.h"
#include "game/economy/energy_controller.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_flying_icon.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"

namespace game {

using engine::Vec2;
using engine::ui::RectTransform;

namespace {
void Info(const std::string& line) { engine::LogManager::Log(line); }
// Falls back to the origin when the object or its rect is missing.
Vec2 WorldCenter(const MergeFieldObject* o) {
    auto* rt = o ? RectTransform::Of(o->node()) : nullptr;
    return rt ? rt->worldRect().Center() : Vec2{0, 0};
}
}  // namespace

void SpawnerController::Init() { Instance = this; }

void SpawnerController::OnDestroy() {
    // Another controller may have taken over Instance since, so it is cleared by its current
    // holder alone.
    if (Instance == this) Instance = nullptr;
}

// Returns false so that a caller can refuse in a single return statement. An empty line skips the
// log, but the event still goes out.
bool SpawnerController::Refuse(SpawnerObject* spawner, SpawnRefusal reason, const std::string& line) {
    if (!line.empty()) Info(line);
    OnSpawnRefused.Invoke(spawner, reason);
    return false;
}

// The refusals all come before the grid is changed. A missing spawner, grid or database returns
// false without raising OnSpawnRefused, unlike the other failures.
bool SpawnerController::TryActivate(SpawnerObject* spawner, GridPosition spawnerPos) {
    if (!spawner || !grid || !database) return false;
    if (spawningLocked_)
        return Refuse(spawner, SpawnRefusal::Locked, "[Spawn] TryActivate: aborted, spawning is locked by tutorial");
    if (!spawner->CanSpawn())
        return Refuse(spawner, SpawnRefusal::NoSpawnsLeft,
                      "[Spawn] TryActivate: aborted, spawner has no spawns remaining");
    if (spawner->IsPoolEmpty())
        return Refuse(spawner, SpawnRefusal::EmptyPool, "[Spawn] TryActivate: aborted, spawn pool is empty");
    std::string typeId;
    int32_t grade = 1;
    // Stays 0 for a forced product, which skips the draw; IsRareChance is then asked about 0.
    float chance = 0;
    if (!forcedTypeId_.empty()) {
        typeId = forcedTypeId_;
        grade = forcedGrade_;
    } else {
        auto [entry, c] = spawner->GetRandomSpawnWithChance();
        if (!entry)
            return Refuse(spawner, SpawnRefusal::NoPick,
                          "[Spawn] TryActivate: aborted, GetRandomSpawnWithChance() returned null (SpawnPool "
                          "missing/empty on grade config)");
        typeId = entry->typeId;
        grade = entry->grade;
        chance = c;
    }
    const MergeItemData* item = database->HasItem(typeId) ? database->GetItem(typeId) : nullptr;
    if (!item)
        return Refuse(spawner, SpawnRefusal::UnknownItem,
                      "[Spawn] TryActivate: aborted, database has no item for typeId='" + typeId + "'");
    MergeCell* cell = grid->FindNearestEmpty(spawnerPos.x, spawnerPos.y);
    if (!cell) return Refuse(spawner, SpawnRefusal::NoSpace);
    // Energy is taken after a cell has been found, so a full board costs the player nothing. A
    // cost of 0 never reaches TrySpend.
    if (spawner->EnergyCost() > 0 && !EnergyController::TrySpend(spawner->EnergyCost()))
        return Refuse(spawner, SpawnRefusal::NoEnergy);
    MergeFieldObject* product = grid->SpawnObject(item, grade, cell->Position.x, cell->Position.y, false, false);
    if (product) {
        MergeCell* source = grid->GetCell(spawnerPos);
        // Raised before the flight starts: handlers get a product that already has its cell but
        // has not landed.
        OnProductSpawned.Invoke(SpawnedProduct{grid, source ? source->Occupant : nullptr, product, spawnerPos,
                                               cell->Position, MergeDatabase::IsRareChance(chance)});
    }
    Fly(product, spawnerPos, cell->Position);
    engine::Audio::Instance().Play("spawner_activate");
    spawner->Bounce();
    spawner->OnSpawned();
    // Saved after the spawner has been told of the spawn and without waiting for the landing, so
    // quitting during the flight doesn't lose the product.
    if (MergeController::Instance) MergeController::Instance->SyncSaveData();
    engine::Checkpoint::Log(fmt::format("Spawner produced {} grade {}", typeId, grade));
    OnSpawnCompleted.Invoke();
    return true;
}

// The path has two legs that meet at u, short of the target. With undershootRatio 0.9 and a flight
// from x = 0 to 100, the first leg runs to 90 and the hop covers 90 to 100.
Vec2 SpawnerController::ArcPosition(Vec2 s, Vec2 e, bool hop, float t) const {
    const auto& f = flightSettings;
    // With ratio 0.5 and limits 30 and 80, a distance of 40 gives 20, raised to 30, and a distance
    // of 300 gives 150, cut to 80.
    const float h = std::clamp((e - s).Length() * f.arcHeightRatio, f.minArcHeight, f.maxArcHeight);
    const Vec2 u = s + (e - s) * f.undershootRatio;
    // Up is towards the top of the screen, which is -y in the interface.
    if (!hop) return s + (u - s) * t + Vec2{0, -f.arcCurve.Evaluate(t) * h};
    // Eases the hop in and out: t = 0.25 gives about 0.16, t = 0.5 gives 0.5.
    const float k = t * t * (3 - 2 * t);
    const float b = f.bounceCurve.Evaluate(t) * f.bounceHeightRatio;
    return u + (e - u) * k + Vec2{0, -b * h};
}

void SpawnerController::Fly(MergeFieldObject* product, GridPosition from, GridPosition to) {
    if (!product) return;
    MergeFlyingIcon* icon = grid->SpawnFlyingIcon();
    icon->ShowObject(product, grid->cellSize);
    auto* rt = RectTransform::Of(icon->node());
    const Vec2 start = grid->GetIconAnchoredPosition(from);
    const Vec2 end = grid->GetIconAnchoredPosition(to);
    rt->anchoredPosition = start;
    engine::Audio::Instance().Play("item_flying");

    auto& tweens = engine::tween::TweenManager::Instance();
    const std::string typeId = product->TypeId;
    const int32_t grade = product->Grade;
    // Holds Refs because the product can leave the board during the flight. The kind and grade are
    // copied at launch, so what gets recorded as met is what was spawned.
    auto arrive = [icon = Ref<MergeFlyingIcon>(icon), landing = Ref<MergeFieldObject>(product), typeId, grade] {
        // Comes before the check on the product, so the icon is released even when the product has
        // gone.
        if (auto* i = icon.get()) i->Release();
        MergeFieldObject* landed = landing.get();
        if (!landed) return;
        landed->SetVisualVisible(true);
        MergeGrid::OnObjectsShownChanged.Invoke();
        engine::ui::Particles::Instance().Play("Appear", WorldCenter(landed));
        // Met when it lands, where the player first sees it.
        if (MergeController::Instance)
            MergeController::Instance->NoteItemMet(landed, typeId, grade, WorldCenter(landed));
    };
    tweens
        .To([] { return 0.0f; },
            [this, rt, start, end](float t) {
                rt->anchoredPosition = ArcPosition(start, end, false, t);
                // Scale follows the height of the arc, not time: the arc curve's value is the
                // input of the scale curve.
                float s = flightSettings.scaleCurve.Evaluate(flightSettings.arcCurve.Evaluate(t));
                rt->localScale = {s, s};
            },
            1.0f, flightSettings.mainDuration)
        .SetTarget(rt)
        .SetLink(LifeToken())
        .OnComplete([this, rt, start, end, arrive] {
            // Started from the first leg's completion, so the hop begins at the point where that
            // leg ended. The link to LifeToken matters because the callbacks read flightSettings
            // through `this`.
            engine::tween::TweenManager::Instance()
                .To([] { return 0.0f; },
                    [this, rt, start, end](float t) {
                        rt->anchoredPosition = ArcPosition(start, end, true, t);
                        float b = flightSettings.bounceCurve.Evaluate(t) * flightSettings.bounceHeightRatio;
                        // Sampled at the reduced bounce height: a bounce of 1 with ratio 0.2 reads
                        // the scale curve at 0.2.
                        float s = flightSettings.scaleCurve.Evaluate(b);
                        rt->localScale = {s, s};
                    },
                    1.0f, flightSettings.bounceDuration)
                .SetTarget(rt)
                .SetLink(LifeToken())
                .OnComplete(arrive);
        });
}

}  // namespace game
