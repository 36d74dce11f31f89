// What a selected board object does when used: collect, sell, delete and undo, produce; and how
// orders and chests take objects off the board.
#include <fmt/format.h>

#include <algorithm>

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/particles.h"
#include "engine/ui/rect_transform.h"
#include "game/merge/game_data.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/merge/data/merge_grade_config.h"
#include "game/merge/field/bounce_animation.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/economy/ui/ui_header.h"
#include "game/ui/ui_controller.h"

namespace game {

using engine::ui::RectTransform;

namespace {

engine::Vec2 CenterOf(const MergeFieldObject* o) {
    auto* rt = RectTransform::Of(o->node());
    return rt ? rt->worldRect().Center() : engine::Vec2{0, 0};
}

// Credit first, animate after: the balance changes now and the header counter catches up
// when the first of up to 12 icons lands.
void CreditThenFly(const char* cloud, CounterWidget* UIHeader::*counter, MergeFieldObject* from, int32_t amount,
                   const std::function<void()>& credit) {
    CounterWidget* widget = nullptr;
    if (UIController::HasPage<UIHeader>())
        if (auto* header = UIController::GetPage<UIHeader>()) widget = header->*counter;
    CurrencyCloud::CreditThenFly(cloud, RectTransform::Of(from->node()), widget, std::min(amount, 12), credit);
}

void BounceThenDestroy(MergeFieldObject* item, const BounceSettings* settings) {
    engine::Node* n = item->node();
    BounceAnimation::Play(item->rect(), item->LifeToken(), settings);
    const float duration = settings ? settings->duration : 0.3f;
    engine::tween::TweenManager::Instance()
        .DelayedCall(duration, [n] { engine::Node::Destroy(n); })
        .SetLink(item->LifeToken());
}

}  // namespace

GridPosition MergeController::TakeOff(MergeFieldObject* obj) {
    GridPosition p = FindPosition(obj);
    if (p.x >= 0) {
        grid->GetCell(p)->Occupant = nullptr;
        grid->RaiseFieldChanged();
    }
    return p;
}

void MergeController::ShrinkAndDestroy(MergeFieldObject* obj) {
    auto* rt = obj->rect();
    engine::Node* n = obj->node();
    BounceAnimation::Stop(rt);
    engine::tween::TweenManager::Instance()
        .To([rt] { return rt->localScale.x; }, [rt](float s) { rt->localScale = {s, s}; }, 0.0f, deleteScaleDuration)
        .SetEase(deleteScaleEase)
        .SetTarget(rt)
        .SetLink(obj->LifeToken())
        .OnComplete([n] { engine::Node::Destroy(n); });
}

void MergeController::ActivateSelected() {
    MergeFieldObject* s = selected_;
    if (!s || s->IsHalfLocked) return;
    if (dynamic_cast<EnergyItem*>(s)) return CollectEnergy(s);
    if (dynamic_cast<CurrencyItem*>(s)) return CollectCurrency(s);
    switch (s->GetActionButton().Type) {
        case ActionButtonType::Spawn:
            if (auto* spawner = dynamic_cast<SpawnerObject*>(s); spawner && SpawnerController::Instance)
                SpawnerController::Instance->TryActivate(spawner, FindPosition(spawner));
            break;
        case ActionButtonType::Sell: Sell(s); break;
        case ActionButtonType::Delete: Delete(s); break;
        case ActionButtonType::None: break;
    }
}

void MergeController::CollectEnergy(MergeFieldObject* item) {
    ResetIdle();
    const auto* g = item->GradeData();
    const auto* cfg = g ? g->GetConfig<EnergyGradeConfig>() : nullptr;
    const int32_t amount = cfg ? cfg->amount : 0;
    if (amount <= 0)
        engine::LogManager::LogWarning(fmt::format(
            "[Merge] '{}' grade {} has no EnergyGradeConfig (or amount is 0) — nothing will be credited. Fill the grade "
            "config in Merge Database.",
            item->TypeId, item->Grade));
    engine::Audio::Instance().Play("energy_pick_up");
    TakeOff(item);
    engine::ui::Particles::Instance().Play("Energy Item Usage", CenterOf(item));
    if (amount > 0)
        CreditThenFly("Energy", &UIHeader::energy, item, amount, [amount] { EnergyController::Add(amount, true); });
    BounceThenDestroy(item, GameData::Data ? &GameData::Data->energyBounceSettings : nullptr);
    Deselect();
    SyncSaveData();
}

void MergeController::CollectCurrency(MergeFieldObject* item) {
    ResetIdle();
    const auto* g = item->GradeData();
    const auto* cfg = g ? g->GetConfig<CurrencyGradeConfig>() : nullptr;
    const CurrencyAmount reward = cfg ? cfg->currencyAmount : CurrencyAmount{};
    if (!cfg || reward.amount <= 0)
        engine::LogManager::LogWarning(fmt::format(
            "[Merge] '{}' grade {} has no CurrencyGradeConfig (or amount is 0) — nothing will be credited. Fill the "
            "grade config in Merge Database.",
            item->TypeId, item->Grade));
    TakeOff(item);
    engine::ui::Particles::Instance().Play("Currency Item Usage", CenterOf(item));
    if (cfg && reward.amount > 0) {
        const bool coins = reward.currencyType == CurrencyType::Coins;
        CreditThenFly(CurrencyTypeName(reward.currencyType), coins ? &UIHeader::coins : &UIHeader::gems, item,
                      reward.amount,
                      [reward] { CurrencyController::Add(reward.currencyType, reward.amount, "merge_pickup"); });
    }
    BounceThenDestroy(item, GameData::Data ? &GameData::Data->currencyBounceSettings : nullptr);
    Deselect();
    SyncSaveData();
}

void MergeController::Sell(MergeFieldObject* item) {
    ResetIdle();
    const auto* g = item->GradeData();
    const auto* cfg = g ? g->GetConfig<ItemGradeConfig>() : nullptr;
    const int32_t price = cfg ? cfg->sellPrice : 0;
    TakeOff(item);
    engine::Audio::Instance().Play("item_sell");
    if (price > 0)
        CreditThenFly("Coins", &UIHeader::coins, item, price,
                      [price] { CurrencyController::Add(CurrencyType::Coins, price, "sell_item"); });
    Deselect();
    engine::Node::Destroy(item->node());
    SyncSaveData();
}

void MergeController::Delete(MergeFieldObject* item) {
    ResetIdle();
    const std::string picture = item->CurrentSprite() ? item->CurrentSprite()->emoji : std::string();
    GridPosition p = TakeOff(item);
    // The selection goes quietly: the panel shows the undo instead.
    selected_ = nullptr;
    HideSelectionFrame();
    pendingDelete = PendingDelete{item->TypeId, item->Grade, p};
    engine::ui::Particles::Instance().Play("Delete", CenterOf(item));
    engine::Audio::Instance().Play("item_delete");
    ShrinkAndDestroy(item);
    OnItemDeleted.Invoke(picture);
    SyncSaveData();
}

void MergeController::UndoDelete() {
    if (!pendingDelete || !grid) return;
    PendingDelete d = *pendingDelete;
    // The cell may have been filled since (a reward placed on the first free cell): the item then
    // comes back on the nearest free cell, and with none free the undo waits.
    MergeCell* cell = grid->GetCell(d.position);
    if (cell && !cell->IsFree()) cell = grid->FindNearestEmpty(d.position.x, d.position.y);
    if (!cell) return;
    pendingDelete.reset();
    if (!database.HasItem(d.typeId)) return;
    MergeFieldObject* restored =
        grid->SpawnObject(database.GetItem(d.typeId), d.grade, cell->Position.x, cell->Position.y, true, false);
    if (!restored) return;
    Select(restored);
    engine::ui::Particles::Instance().Play("Appear", CenterOf(restored));
    SyncSaveData();
}

void MergeController::RemoveFromGrid(MergeFieldObject* obj) {
    if (!obj) return;
    GridPosition p = FindPosition(obj);
    if (p.x < 0) return;
    ResetIdle();
    if (obj == selected_) Deselect();
    grid->RemoveObject(p.x, p.y);
    SyncSaveData();
}

void MergeController::RemoveFromGridAnimated(MergeFieldObject* obj) {
    if (!obj) return;
    GridPosition p = FindPosition(obj);
    if (p.x < 0) return;
    ResetIdle();
    if (obj == selected_) Deselect();
    TakeOff(obj);
    SyncSaveData();
    ShrinkAndDestroy(obj);
}

}  // namespace game
