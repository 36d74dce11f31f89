// What a selected board object does when used: collect, sell, delete and undo, produce; and how
// orders and chests take objects off the board. Rewards are paid here, in the frame of the
// action; the fly-clouds that show them belong to the views (OnItemCollected, OnItemSold).
#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <memory>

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

namespace game {

using engine::ui::RectTransform;

namespace {

engine::Vec2 CenterOf(const MergeFieldObject* o) {
    auto* rt = RectTransform::Of(o->node());
    return rt ? rt->worldRect().Center() : engine::Vec2{0, 0};
}

// Credit first, animate after: the reward is paid in this frame, once, whether a view shows it
// (and pays it from its handler, see BoardReward) or nothing does.
void PayAndAnnounce(engine::Event<const BoardReward&>& event, BoardReward reward, std::function<void()> credit) {
    auto paid = std::make_shared<bool>(false);
    reward.pay = [paid, credit = std::move(credit)] {
        if (*paid) return;
        *paid = true;
        if (credit) credit();
    };
    event.Invoke(reward);
    reward.pay();
}

void BounceThenDestroy(MergeFieldObject* item, const BounceSettings* settings) {
    BounceAnimation::Play(item->rect(), item->LifeToken(), settings);
    const float duration = settings ? settings->duration : 0.3f;
    engine::tween::TweenManager::Instance()
        .DelayedCall(duration, [going = Ref<MergeFieldObject>(item)] {
            if (auto* o = going.get()) engine::Node::Destroy(o->node());
        })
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
    BounceAnimation::Stop(rt);
    engine::tween::TweenManager::Instance()
        .To([rt] { return rt->localScale.x; }, [rt](float s) { rt->localScale = {s, s}; }, 0.0f, deleteScaleDuration)
        .SetEase(deleteScaleEase)
        .SetTarget(rt)
        .SetLink(obj->LifeToken())
        .OnComplete([going = Ref<MergeFieldObject>(obj)] {
            if (auto* o = going.get()) engine::Node::Destroy(o->node());
        });
}

void MergeController::ActivateSelected() {
    MergeFieldObject* s = selected_.get();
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
    BoardReward reward{item, true, CurrencyType::Coins, std::max(amount, 0), nullptr};
    PayAndAnnounce(OnItemCollected, reward, [amount] {
        if (amount > 0) EnergyController::Add(amount, true);
    });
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
    const int32_t paid = cfg && reward.amount > 0 ? reward.amount : 0;
    PayAndAnnounce(OnItemCollected, BoardReward{item, false, reward.currencyType, paid, nullptr}, [reward, paid] {
        if (paid > 0) CurrencyController::Add(reward.currencyType, paid, "merge_pickup");
    });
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
    PayAndAnnounce(OnItemSold, BoardReward{item, false, CurrencyType::Coins, std::max(price, 0), nullptr}, [price] {
        if (price > 0) CurrencyController::Add(CurrencyType::Coins, price, "sell_item");
    });
    Deselect();
    engine::Node::Destroy(item->node());
    SyncSaveData();
}

void MergeController::Delete(MergeFieldObject* item) {
    ResetIdle();
    const std::string picture = item->CurrentSprite() ? item->CurrentSprite()->emoji : std::string();
    GridPosition p = TakeOff(item);
    // The selection goes quietly: the panel shows the undo instead.
    selected_.reset();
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
    if (selected_ == obj) Deselect();
    grid->RemoveObject(p.x, p.y);
    SyncSaveData();
}

void MergeController::RemoveFromGridAnimated(MergeFieldObject* obj) {
    if (!obj) return;
    GridPosition p = FindPosition(obj);
    if (p.x < 0) return;
    ResetIdle();
    if (selected_ == obj) Deselect();
    TakeOff(obj);
    SyncSaveData();
    ShrinkAndDestroy(obj);
}

}  // namespace game
