#include "game/merge/spawner_controller.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/image.h"
#include "engine/ui/particles.h"
#include "engine/ui/rect_transform.h"
#include "game/economy/energy_controller.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_flying_icon.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/ui/floating_text_controller.h"
#include "game/economy/ui/ui_recover_energy.h"

namespace game {

using engine::Vec2;
using engine::ui::RectTransform;

namespace {
void Info(const std::string& line) { engine::LogManager::Log(line); }
Vec2 WorldCenter(const MergeFieldObject* o) {
    auto* rt = o ? RectTransform::Of(o->node()) : nullptr;
    return rt ? rt->worldRect().Center() : Vec2{0, 0};
}
}  // namespace

void SpawnerController::Init() { Instance = this; }

void SpawnerController::OnDestroy() {
    if (Instance == this) Instance = nullptr;
}

bool SpawnerController::TryActivate(SpawnerObject* spawner, GridPosition spawnerPos) {
    if (!spawner || !grid || !database) return false;
    if (spawningLocked_) {
        Info("[Spawn] TryActivate: aborted, spawning is locked by tutorial");
        return false;
    }
    if (!spawner->CanSpawn()) {
        Info("[Spawn] TryActivate: aborted, spawner has no spawns remaining");
        return false;
    }
    if (spawner->IsPoolEmpty()) {
        Info("[Spawn] TryActivate: aborted, spawn pool is empty");
        return false;
    }
    std::string typeId;
    int32_t grade = 1;
    float chance = 0;
    if (!forcedTypeId_.empty()) {
        typeId = forcedTypeId_;
        grade = forcedGrade_;
    } else {
        auto [entry, c] = spawner->GetRandomSpawnWithChance();
        if (!entry) {
            Info("[Spawn] TryActivate: aborted, GetRandomSpawnWithChance() returned null (SpawnPool missing/empty on "
                 "grade config)");
            return false;
        }
        typeId = entry->typeId;
        grade = entry->grade;
        chance = c;
    }
    const MergeItemData* item = database->HasItem(typeId) ? database->GetItem(typeId) : nullptr;
    if (!item) {
        Info("[Spawn] TryActivate: aborted, database has no item for typeId='" + typeId + "'");
        return false;
    }
    MergeCell* cell = grid->FindNearestEmpty(spawnerPos.x, spawnerPos.y);
    if (!cell) {
        if (auto* texts = FloatingTextController::instance)
            texts->SpawnFloatingText("spawner_hint", "No Space!", WorldCenter(spawner));
        return false;
    }
    if (spawner->EnergyCost() > 0 && !EnergyController::TrySpend(spawner->EnergyCost())) {
        UIRecoverEnergy::ShowRecoverPopup();
        return false;
    }
    MergeFieldObject* product = grid->SpawnObject(item, grade, cell->Position.x, cell->Position.y, false, false);
    Fly(product, spawnerPos, cell->Position, chance);
    engine::Audio::Instance().Play("spawner_activate");
    spawner->Bounce();
    spawner->OnSpawned();
    if (MergeController::Instance) MergeController::Instance->SyncSaveData();
    engine::Checkpoint::Log(fmt::format("Spawner produced {} grade {}", typeId, grade));
    OnSpawnCompleted.Invoke();
    return true;
}

Vec2 SpawnerController::ArcPosition(Vec2 s, Vec2 e, bool hop, float t) const {
    const auto& f = flightSettings;
    const float h = std::clamp((e - s).Length() * f.arcHeightRatio, f.minArcHeight, f.maxArcHeight);
    const Vec2 u = s + (e - s) * f.undershootRatio;
    // Up is towards the top of the screen, which is -y in the interface.
    if (!hop) return s + (u - s) * t + Vec2{0, -f.arcCurve.Evaluate(t) * h};
    const float k = t * t * (3 - 2 * t);
    const float b = f.bounceCurve.Evaluate(t) * f.bounceHeightRatio;
    return u + (e - u) * k + Vec2{0, -b * h};
}

void SpawnerController::Fly(MergeFieldObject* product, GridPosition from, GridPosition to, float chance) {
    if (!product) return;
    MergeFieldObject* spawner = grid->GetCell(from) ? grid->GetCell(from)->Occupant : nullptr;
    if (MergeDatabase::IsRareChance(chance) && !MergeController::IsCelebrationTextSuppressed()) {
        if (auto* texts = FloatingTextController::instance) {
            // The product was made this frame: its cell gives its place on screen.
            auto* cellBg = grid->GetBackground(to);
            Vec2 productAt = cellBg ? RectTransform::Of(cellBg->node())->worldRect().Center() : WorldCenter(product);
            Vec2 mid = (WorldCenter(spawner) + productAt) * 0.5f;
            engine::Color tint = MergeController::Instance ? MergeController::Instance->GreatItemTextColor()
                                                           : engine::Color{1, 1, 1, 1};
            texts->SpawnFloatingText("spawner_great", "Great!", mid, std::nullopt, 1, tint);
        }
    }
    MergeFlyingIcon* icon = grid->SpawnFlyingIcon();
    icon->ShowObject(product, grid->cellSize);
    auto* rt = RectTransform::Of(icon->node());
    const Vec2 start = grid->GetIconAnchoredPosition(from);
    const Vec2 end = grid->GetIconAnchoredPosition(to);
    rt->anchoredPosition = start;
    engine::Audio::Instance().Play("item_flying");

    auto& tweens = engine::tween::TweenManager::Instance();
    auto productLife = product->LifeToken();
    const std::string typeId = product->TypeId;
    const int32_t grade = product->Grade;
    auto arrive = [this, icon, product, productLife, typeId, grade] {
        icon->Release();
        if (productLife.expired()) return;
        product->SetVisualVisible(true);
        engine::ui::Particles::Instance().Play("Appear", WorldCenter(product));
        if (MergeController::Instance && MergeController::Instance->TryMarkItemSeen(typeId, grade))
            MergeController::ShowNewItemFloatingText(WorldCenter(product));
    };
    tweens
        .To([] { return 0.0f; },
            [this, rt, start, end](float t) {
                rt->anchoredPosition = ArcPosition(start, end, false, t);
                float s = flightSettings.scaleCurve.Evaluate(flightSettings.arcCurve.Evaluate(t));
                rt->localScale = {s, s};
            },
            1.0f, flightSettings.mainDuration)
        .SetTarget(rt)
        .SetLink(LifeToken())
        .OnComplete([this, rt, start, end, arrive] {
            engine::tween::TweenManager::Instance()
                .To([] { return 0.0f; },
                    [this, rt, start, end](float t) {
                        rt->anchoredPosition = ArcPosition(start, end, true, t);
                        float b = flightSettings.bounceCurve.Evaluate(t) * flightSettings.bounceHeightRatio;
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
