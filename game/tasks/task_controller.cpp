/*
 * Keeps the current zone's list of active tasks in step with the board, the save and the zone's
 * progression data. Init loads the saved orders and subscribes to board, zone and upgrade events:
 * a board change rebinds the orders, and a task's progress rewrites the saved list. Single tasks
 * come and go through AddTask and RemoveTask, which notify listeners and save; a removal ends by
 * evaluating what comes next. Give turns a complete order into coins and then such a removal.
 * activeTasks_ and taskSubscriptions_ share their indices, so they must change together.
 */
#include "game/tasks/task_controller.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "engine/core/log.h"
#include "game/economy/currency_controller.h"
#include "game/merge/field/merge_field_object.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/save/save_controller.h"
#include "game/town/building_controller.h"
#include "game/town/character_controller.h"
#include "game/town/data/zone_data.h"
#include "game/town/zone_controller.h"

namespace game {

namespace {

constexpr const char* kGiveTag = "client_order";

// An empty id is how the save writes "no character", so it gives null without a lookup.
const CharacterData* LookUpCharacter(const std::string& characterId) {
    return characterId.empty() ? nullptr : CharacterController::GetCharacter(characterId);
}

// What the catalogue no longer has cannot be brought to the order, so such an order could
// never be handed in. Without a board there is no catalogue to ask, and the order stays.
bool CatalogueHas(const OrderItemSaveData& item, std::string& missing) {
    const MergeController* merge = MergeController::Instance;
    if (!merge) return true;
    if (!merge->database.HasItem(item.TypeId)) {
        missing = "unknown item '" + item.TypeId + "'";
        return false;
    }
    const MergeItemData* data = merge->database.GetItem(item.TypeId);
    // Valid grades run from 1 to MaxGrade() inclusive: with a maximum of 5, both 0 and 6 are
    // refused.
    if (!data || item.Grade < 1 || item.Grade > data->MaxGrade()) {
        missing = "item '" + item.TypeId + "' has no grade " + std::to_string(item.Grade);
        return false;
    }
    return true;
}

}  // namespace

// Each subscription is dropped before it is made again, so a repeated Init on the same object does
// not double the callbacks.
void TaskController::Init() {
    if (Instance && Instance != this)
        engine::LogManager::LogWarning("[Tasks] A second task controller takes over from the first.");
    Instance = this;

    // The saved entries are only the starting state. From here on the queue is the working copy,
    // and each change to it is copied back whole.
    spawnerQueueSave_ = SaveController::GetSaveObject<SpawnerQueueSave>(SpawnerQueueSave::KEY);
    if (spawnerQueueSave_) spawnerQueue_.Restore(spawnerQueueSave_->Entries);
    spawnerQueue_.OnChanged.Unsubscribe(queueChanged_);
    queueChanged_ = spawnerQueue_.OnChanged.Subscribe([this] { SyncSpawnerQueueSave(); });

    MergeGrid::OnFieldChanged.Unsubscribe(fieldChanged_);
    fieldChanged_ = MergeGrid::OnFieldChanged.Subscribe([this] { NotifyFieldChanged(); });

    if (const ZoneData* zone = ZoneController::CurrentZone())
        LoadZone(*zone);
    else
        engine::LogManager::LogError("[Tasks] No current zone: no orders are loaded.");
    // Must follow the load: a pending batch counts as unfinished only while its orders are in the
    // active list, so evaluating first would take it for done and add the next one.
    EvaluateProgressionQueue();

    ZoneController::OnZoneChanged.Unsubscribe(zoneChanged_);
    zoneChanged_ = ZoneController::OnZoneChanged.Subscribe([this](const ZoneData& zone) { HandleZoneChanged(zone); });
    BuildingController::OnUpgradeCompleted.Unsubscribe(upgradeCompleted_);
    upgradeCompleted_ = BuildingController::OnUpgradeCompleted.Subscribe(
        [this](const ZoneData& zone, const std::string&, int32_t total) { HandleUpgradeCompleted(zone, total); });
}

void TaskController::OnDestroy() {
    MergeGrid::OnFieldChanged.Unsubscribe(fieldChanged_);
    ZoneController::OnZoneChanged.Unsubscribe(zoneChanged_);
    BuildingController::OnUpgradeCompleted.Unsubscribe(upgradeCompleted_);
    spawnerQueue_.OnChanged.Unsubscribe(queueChanged_);
    fieldChanged_ = zoneChanged_ = upgradeCompleted_ = queueChanged_ = {};
    // The tasks may outlive the controller in a card's hands; none may call back into it.
    DropTaskSubscriptions();
    // A controller that has already been replaced must not clear its successor's pointer.
    if (Instance == this) Instance = nullptr;
}

// Clears static state only. A controller that still exists keeps its tasks and subscriptions but
// can no longer be reached through Instance.
void TaskController::ResetForTests() {
    OnTasksChanged.Clear();
    OnAllTasksComplete.Clear();
    isProgressionLocked_ = false;
    Instance = nullptr;
}

// ---------------------------------------------------------------- the active list

ITask* TaskController::FindActive(const std::string& taskId) const {
    // AddTask refuses a second task with the same id, so the first match is the only one. The raw
    // pointer is good only while something still holds the task.
    for (const auto& t : activeTasks_)
        if (t->TaskId() == taskId) return t.get();
    return nullptr;
}

bool TaskController::AddTask(std::shared_ptr<ITask> task) {
    if (!task) {
        engine::LogManager::LogWarning("[Tasks] AddTask called without a task.");
        return false;
    }
    if (FindActive(task->TaskId())) {
        engine::LogManager::LogWarning("[Tasks] AddTask: a task with id '" + task->TaskId() + "' is already active.");
        return false;
    }
    // The task is listed and subscribed before it is bound, so progress raised by the binding
    // itself already reaches SyncSaveData. Without a board it stays unbound until the next
    // NotifyFieldChanged.
    activeTasks_.push_back(task);
    taskSubscriptions_.push_back(task->OnProgressChanged.Subscribe([this] { SyncSaveData(); }));
    if (auto* fieldAware = dynamic_cast<IFieldAwareTask*>(task.get()))
        if (MergeController::Instance && MergeController::Instance->grid)
            fieldAware->OnFieldChanged(*MergeController::Instance->grid);
    OnTasksChanged.Invoke();
    SyncSaveData();
    return true;
}

bool TaskController::RemoveTask(const ITask* task) {
    // Matches by address, not by id: a different object carrying the same id is not removed. The
    // pointer must be null or live, since the warning below reads its id.
    auto it = std::find_if(activeTasks_.begin(), activeTasks_.end(),
                           [task](const std::shared_ptr<ITask>& t) { return t.get() == task; });
    if (!task || it == activeTasks_.end()) {
        engine::LogManager::LogWarning("[Tasks] RemoveTask: the task '" + (task ? task->TaskId() : std::string("null")) +
                                       "' is not active.");
        return false;
    }
    // Taken before the erase, which invalidates the iterator; the same index finds the task's
    // subscription.
    const auto index = static_cast<size_t>(it - activeTasks_.begin());
    const std::shared_ptr<ITask> keep = *it;  // alive until every listener has heard of it
    keep->OnProgressChanged.Unsubscribe(taskSubscriptions_[index]);
    activeTasks_.erase(it);
    taskSubscriptions_.erase(taskSubscriptions_.begin() + static_cast<std::ptrdiff_t>(index));
    OnTasksChanged.Invoke();
    SyncSaveData();
    // Raised before the evaluation, so listeners see the list empty even when new orders follow at
    // once. When the removal comes from inside EvaluateZone, the nested evaluation returns
    // immediately.
    if (activeTasks_.empty()) OnAllTasksComplete.Invoke();
    EvaluateProgressionQueue();
    return true;
}

// Leaves activeTasks_ as it is, so the two lists no longer match afterwards. The caller has to
// clear the tasks or be going away, because RemoveTask uses one index for both.
void TaskController::DropTaskSubscriptions() {
    for (size_t i = 0; i < activeTasks_.size() && i < taskSubscriptions_.size(); ++i)
        activeTasks_[i]->OnProgressChanged.Unsubscribe(taskSubscriptions_[i]);
    taskSubscriptions_.clear();
}

std::shared_ptr<ClientOrderTask> TaskController::AddClientOrder(std::string taskId, const CharacterData* character,
                                                                std::vector<OrderItemState> items,
                                                                int32_t coinsReward, bool* added) {
    // The order is returned even when it was not added, for want of a controller or because its id
    // is taken; only `added` tells the difference.
    auto order = std::make_shared<ClientOrderTask>(std::move(taskId), character, std::move(items), coinsReward);
    const bool ok = Instance && Instance->AddTask(order);
    if (added) *added = ok;
    return order;
}

void TaskController::NotifyFieldChanged() {
    MergeController* merge = MergeController::Instance;
    if (!merge || !merge->grid) return;
    // A listener may add or remove tasks while the orders rebind.
    const auto tasks = activeTasks_;
    // The copy shares ownership, so a task removed midway stays alive and still gets its call.
    for (const auto& t : tasks)
        if (auto* fieldAware = dynamic_cast<IFieldAwareTask*>(t.get())) fieldAware->OnFieldChanged(*merge->grid);
}

// ---------------------------------------------------------------- the give

bool TaskController::Give(ClientOrderTask& order, const CoinView& show) {
    const bool active = std::any_of(activeTasks_.begin(), activeTasks_.end(),
                                    [&order](const std::shared_ptr<ITask>& t) { return t.get() == &order; });
    // An order already marked as being given stops here, so a nested call from a listener or from
    // `show` cannot hand it in twice.
    if (!active || !order.IsComplete() || order.IsBeingGiven()) return false;

    // The distinct bound objects in item order: items bound to A, A and B give A and B, so no
    // object is taken off the board twice.
    std::vector<MergeFieldObject*> objects;
    std::set<const MergeFieldObject*> seen;
    for (const auto& item : order.Items())
        if (MergeFieldObject* o = item.boundObject.get(); o && seen.insert(o).second) objects.push_back(o);
    MergeController* merge = MergeController::Instance;
    // An object in the player's fingers is not in its cell and cannot be taken off: the order
    // waits for the drop rather than paying for an item that stays.
    if (!objects.empty()) {
        // These checks come before the first change, so a refusal leaves the order, the board and
        // the coins as they were.
        if (!merge) return false;
        for (const MergeFieldObject* o : objects)
            if (merge->FindPosition(o).x < 0) return false;
    }

    // `order` is only a reference. This pointer keeps it alive if a listener woken by the steps
    // below drops it from the list.
    const std::shared_ptr<ITask> keep = *std::find_if(
        activeTasks_.begin(), activeTasks_.end(), [&order](const std::shared_ptr<ITask>& t) { return t.get() == &order; });
    // Set before the first object leaves, so that the order is already closed to rebinding while
    // the board changes under it.
    order.MarkBeingGiven();
    const int32_t coins = order.CoinsReward();
    engine::Checkpoint::Log("Client order fulfilled: " + order.TaskId() + ", reward " + std::to_string(coins) + " coins");

    for (MergeFieldObject* o : objects) merge->RemoveFromGrid(o);

    // Shared with the view, which may keep the callback past this call: it pays once at most.
    auto paid = std::make_shared<bool>(false);
    // Captures the flag and the amount by value and nothing of the order, so it can still be
    // called after Give has returned.
    const std::function<void()> credit = [paid, coins] {
        if (*paid) return;
        *paid = true;
        CurrencyController::Add(CurrencyType::Coins, coins, kGiveTag);
    };
    if (show) show(coins, credit);
    // Pays when there is no view or the view did not. If `show` already ran the credit for, say,
    // 50 coins, the flag is true and this call adds nothing.
    credit();

    // The next orders are chosen on the balance that already holds the reward.
    RemoveTask(&order);
    // RemoveTask has saved the orders; the board has its own save. `merge` can be null here when
    // no item had a bound object.
    if (merge) merge->SyncSaveData();
    return true;
}

// ---------------------------------------------------------------- spawners

void TaskController::EnqueueSpawner(const std::string& spawnerTypeId, int32_t grade) {
    if (spawnerTypeId.empty()) {
        engine::LogManager::LogError(
            "[Tasks] EnqueueSpawner called with an empty typeId — check the reward config (SpawnerQueueReward).");
        return;
    }
    const int32_t g = grade < 2 ? 1 : grade;
    if (Instance) {
        // Push raises OnChanged, and the listener set in Init copies the queue into the save, so
        // nothing more is needed here.
        Instance->spawnerQueue_.Push(spawnerTypeId, g);
        return;
    }
    // No board yet (a level-up in the town): the entry waits in the save for the board to read.
    auto save = SaveController::GetSaveObject<SpawnerQueueSave>(SpawnerQueueSave::KEY);
    if (!save) {
        engine::LogManager::LogError("[Tasks] EnqueueSpawner: no save controller, the spawner '" + spawnerTypeId +
                                     "' is lost.");
        return;
    }
    // Appended at the end, as Push does, so after Restore the newest spawner is still the one on
    // top.
    save->Entries.push_back(SpawnerQueueEntry{spawnerTypeId, g});
    SaveController::MarkAsSaveIsRequired();
}

// Copies the whole list, so pushes and pops are handled alike. Without a save object the queue
// lives in memory only.
void TaskController::SyncSpawnerQueueSave() {
    if (!spawnerQueueSave_) return;
    spawnerQueueSave_->Entries = spawnerQueue_.Entries();
    SaveController::MarkAsSaveIsRequired();
}

// ---------------------------------------------------------------- saving and zones

void TaskController::SyncSaveData() {
    if (!save_) return;
    // The list is rebuilt from the active tasks each time, so whatever is not active now
    // disappears from the save.
    save_->ClientOrders.clear();
    for (const auto& t : activeTasks_) {
        const auto* order = dynamic_cast<const ClientOrderTask*>(t.get());
        // Placeholders are not saved; EvaluateZone adds one again if the coins still call for it.
        if (!order) continue;
        ClientOrderTaskSaveData record;
        record.TaskId = order->TaskId();
        record.CharacterId = order->Character() ? order->Character()->characterId : std::string();
        record.CoinsReward = order->CoinsReward();
        // Only what was asked for is stored, not what is bound. AddTask binds a loaded order
        // afresh to the board.
        for (const auto& item : order->Items()) record.Items.push_back(OrderItemSaveData{item.typeId, item.grade});
        save_->ClientOrders.push_back(std::move(record));
    }
    SaveController::MarkAsSaveIsRequired();
}

void TaskController::LoadZone(const ZoneData& zone) {
    // Set even when the save turns out to be missing. In that case save_ is null, which stops both
    // saving and evaluation.
    zoneId_ = zone.zoneId;
    save_ = SaveController::GetSaveObject<TaskSave>(TaskSave::KEY_PREFIX + zone.zoneId);
    if (!save_) {
        engine::LogManager::LogError("[Tasks] No save controller: the orders of zone '" + zone.zoneId +
                                     "' are not loaded.");
        return;
    }
    // Every AddTask rewrites the saved list, so walk a copy.
    const std::vector<ClientOrderTaskSaveData> saved = save_->ClientOrders;
    // Needed when no AddTask follows a dropped record. If the only saved order names an unknown
    // item, nothing is added, nothing rewrites the list, and the record would be dropped again on
    // the next load.
    bool rewrite = false;
    for (const auto& record : saved) {
        std::string missing;
        bool known = true;
        for (const auto& item : record.Items)
            if (!CatalogueHas(item, missing)) {
                known = false;
                break;
            }
        if (!known) {
            // For the progression a dropped order counts as finished: EvaluateZone no longer finds
            // its id among the active tasks.
            engine::LogManager::LogError("[Tasks] Dropping the saved order '" + record.TaskId + "': " + missing + ".");
            rewrite = true;
            continue;
        }
        std::vector<OrderItemState> items;
        items.reserve(record.Items.size());
        for (const auto& item : record.Items) items.push_back(OrderItemState{item.TypeId, item.Grade, false, nullptr});
        // A negative reward is loaded as 0, so a saved -5 becomes 0 in the save as well.
        if (record.CoinsReward < 0) rewrite = true;
        AddTask(std::make_shared<ClientOrderTask>(record.TaskId, LookUpCharacter(record.CharacterId), std::move(items),
                                                  std::max(0, record.CoinsReward)));
    }
    if (rewrite) SyncSaveData();
}

void TaskController::HandleZoneChanged(const ZoneData& zone) {
    // Must come first, while save_ still points to the zone being left.
    SyncSaveData();
    DropTaskSubscriptions();
    // Cleared directly rather than through RemoveTask, which would save the shrinking list into
    // the old zone and raise OnAllTasksComplete. It must precede LoadZone, whose AddTask calls
    // save whatever is active into the new zone.
    activeTasks_.clear();
    LoadZone(zone);
    EvaluateProgressionQueue();
    // A zone that loads and adds no orders has raised nothing so far, yet the old tasks are gone.
    OnTasksChanged.Invoke();
}

void TaskController::HandleUpgradeCompleted(const ZoneData& zone, int32_t /*total*/) {
    const ZoneData* current = ZoneController::CurrentZone();
    // An upgrade elsewhere does not change the count that EvaluateZone reads for this zone.
    if (current && current->zoneId == zone.zoneId) EvaluateProgressionQueue();
}

void TaskController::SetProgressionLocked(bool locked) {
    if (isProgressionLocked_ == locked) return;
    isProgressionLocked_ = locked;
    // Evaluations asked for under the lock were skipped, not queued; this one call catches up.
    if (!locked && Instance) Instance->EvaluateProgressionQueue();
}

// ---------------------------------------------------------------- progression

void TaskController::RemovePlaceholder() {
    for (const auto& t : activeTasks_)
        if (dynamic_cast<const PlaceholderTask*>(t.get())) {
            // RemoveTask erases from the list being walked, so the loop has to end here. One
            // removal is enough, as a zone's placeholder has a fixed id.
            RemoveTask(t.get());
            return;
        }
}

void TaskController::EvaluateProgressionQueue() {
    // Adding and removing tasks inside EvaluateZone can lead back here; the flag turns such nested
    // calls away so that the half-updated state is not read.
    if (isProgressionLocked_ || isEvaluatingProgression_ || !save_) return;
    const ZoneData* zone = ZoneController::CurrentZone();
    // The loaded orders belong to another zone until the switch reaches this controller (a
    // listener ahead of it may already evaluate): nothing is added to the wrong zone's save.
    if (!zone || zone->zoneId != zoneId_) return;
    // Lowers the flag on whichever return EvaluateZone takes.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(isEvaluatingProgression_);
    EvaluateZone(*zone);
}

void TaskController::EvaluateZone(const ZoneData& zone) {
    // The steps below are tried in order: wait for the pending batch, add the next scripted batch,
    // and only when the script is used up add a placeholder or random orders.
    ZoneProgressionTaskState& state = save_->ProgressionTasks;
    const int32_t count = BuildingController::GetZoneUpgradeCount(zone.zoneId);

    if (!state.PendingBatchTaskIds.empty()) {
        // One order still active from the last batch holds back everything else, random orders
        // included.
        for (const auto& id : state.PendingBatchTaskIds)
            if (FindActive(id)) return;
        state.PendingBatchTaskIds.clear();
        SaveController::MarkAsSaveIsRequired();
    }

    // With 3 upgrades done, steps at 0 and 3 are open and one at 5 is not.
    std::vector<const ZoneProgressionStep*> steps;
    for (const auto& step : zone.progression)
        if (step.atUpgrade <= count) steps.push_back(&step);
    // SequentialAdded is a position in this queue, so entries already handed out must keep their
    // places. Sorting puts newly opened steps behind the earlier ones, and the stable sort keeps
    // data order between equal steps.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ZoneProgressionStep* a, const ZoneProgressionStep* b) { return a->atUpgrade < b->atUpgrade; });
    std::vector<const ProgressionTaskEntry*> queue;
    for (const ZoneProgressionStep* step : steps)
        if (step->sequentialTasks)
            for (const auto& entry : *step->sequentialTasks) queue.push_back(&entry);

    const auto queued = static_cast<int32_t>(queue.size());
    // A negative count read from the save would otherwise index before the start of the queue.
    if (state.SequentialAdded < 0) state.SequentialAdded = 0;
    if (state.RandomSpawnCount < 0) state.RandomSpawnCount = 0;
    if (state.SequentialAdded < queued) {
        RemovePlaceholder();
        int32_t index = state.SequentialAdded;
        // The first entry is taken whatever its mode, and those after it join while they are
        // Parallel. From index 0 with entry 1 Parallel and entry 2 not, entries 0 and 1 are added
        // and SequentialAdded becomes 2. An entry without a task is counted but adds no order.
        do {
            if (const auto& definition = queue[static_cast<size_t>(index)]->task) {
                std::string id = "zoneprog_seq_" + zone.zoneId + "_" + std::to_string(index);
                // Recorded before the next line, which moves the id into the order.
                state.PendingBatchTaskIds.push_back(id);
                AddTask(CreateClientOrder(*definition, std::move(id), nullptr));
            }
            ++index;
        } while (index < queued && queue[static_cast<size_t>(index)]->addMode == ProgressionTaskAddMode::Parallel);
        state.SequentialAdded = index;
        SaveController::MarkAsSaveIsRequired();
        return;
    }

    // The open step with the highest atUpgrade that has random tasks wins, and the first in the
    // data on a tie: for steps at 0, 4 and 4 with 5 upgrades, the earlier of the two at 4.
    const RandomProgressionTaskPool* pool = nullptr;
    int32_t poolAt = INT_MIN;
    for (const auto& step : zone.progression)
        if (step.atUpgrade <= count && step.randomTasks && step.randomTasks->HasTasks() &&
            (!pool || step.atUpgrade > poolAt)) {
            pool = &*step.randomTasks;
            poolAt = step.atUpgrade;
        }
    if (!pool) {
        RemovePlaceholder();
        return;
    }

    const float multiplier = pool->StopSpawnCoinMultiplier();
    const int32_t cheapest = BuildingController::GetMinAvailableUpgradeCost(&zone);
    const int32_t coins = CurrencyController::Get(CurrencyType::Coins);
    // With a multiplier of 1.5 and a cheapest upgrade of 200, random orders stop from 300 coins
    // on. A multiplier of 0 or less turns the stop off, and a negative cost is ignored. Random
    // orders already active stay.
    if (multiplier > 0 && cheapest >= 0 && multiplier * static_cast<float>(cheapest) <= static_cast<float>(coins)) {
        bool hasPlaceholder = false;
        for (const auto& t : activeTasks_) hasPlaceholder |= dynamic_cast<const PlaceholderTask*>(t.get()) != nullptr;
        if (!hasPlaceholder) {
            const auto character = pool->PickCharacter();
            AddTask(std::make_shared<PlaceholderTask>("placeholder_" + zone.zoneId,
                                                      character ? LookUpCharacter(*character) : nullptr));
        }
        return;
    }
    RemovePlaceholder();

    // The prefix picks out this zone's random orders, so other orders take up no random slot.
    const std::string prefix = "zoneprog_rand_" + zone.zoneId + "_";
    int32_t active = 0;
    std::vector<std::string> exclude;
    for (const auto& t : activeTasks_) {
        if (!t->TaskId().starts_with(prefix)) continue;
        ++active;
        // Characters who already wait with a random order are passed as exclusions to the picks
        // below.
        if (const auto* order = dynamic_cast<const ClientOrderTask*>(t.get()); order && order->Character())
            exclude.push_back(order->Character()->characterId);
    }
    // With a maximum of 3 and 1 active, 2 are added. The result can be negative if more are active
    // than the pool now allows.
    int32_t free = pool->MaxSimultaneousRandomTasks() - active;
    if (free <= 0) return;

    const ClientOrderTaskDefinition* definition = pool->PickTask();
    while (definition) {
        std::string id = prefix + std::to_string(state.RandomSpawnCount);
        // Raised for each order tried and saved with the zone, so a finished order's number is not
        // used again.
        ++state.RandomSpawnCount;
        const auto characterId = pool->PickCharacter(exclude);
        const CharacterData* character = nullptr;
        if (characterId) {
            exclude.push_back(*characterId);
            character = LookUpCharacter(*characterId);
        }
        AddTask(CreateClientOrder(*definition, std::move(id), character));
        // Tested before the next pick, so no task is drawn from the pool without a slot for it.
        if (--free == 0) break;
        definition = pool->PickTask();
    }
    SaveController::MarkAsSaveIsRequired();
}

}  // namespace game
