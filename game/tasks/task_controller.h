#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/event.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/spawner_reward_queue.h"
#include "game/tasks/task_save.h"

namespace game {

struct ZoneData;

// The orders of the current zone, bound to what lies on the board: the zone's scripted orders
// batch by batch, then random orders from its pool, and a placeholder while the player can
// already afford an upgrade. Each zone's orders are saved under "Tasks_" + zone id. It also owns
// the queue of spawners won as rewards. Lives with the board (a component of the game
// controller's object); Init runs after the merge controller's and before the board is built.
class TaskController : public engine::Component {
public:
    static inline TaskController* Instance = nullptr;
    // After every add and remove, and once more after a zone switch.
    static inline engine::Event<> OnTasksChanged;
    // A removal left no active task.
    static inline engine::Event<> OnAllTasksComplete;

    void Init();
    void OnDestroy() override;

    // Appends and binds the task, then saves. Returns false (adding nothing) for a null task or
    // an id that is already active.
    bool AddTask(std::shared_ptr<ITask> task);
    // Removes an active task, saves, and evaluates what comes next; false (and a warning) when
    // the task is not active.
    bool RemoveTask(const ITask* task);
    // Builds an order and adds it when a controller exists; `added` tells whether it was.
    static std::shared_ptr<ClientOrderTask> AddClientOrder(std::string taskId, const CharacterData* character,
                                                           std::vector<OrderItemState> items, int32_t coinsReward,
                                                           bool* added = nullptr);
    // Hands a complete order in, all in this frame: the order is marked as being given (no
    // rebinding), its distinct bound objects (never more than it asked for) leave the board, the
    // coins are credited with the tag "client_order", the order is removed and everything is
    // saved. `show` (the card's coin cloud) is called with the coins and the credit, and must run
    // the credit in its call (CurrencyCloud::CreditThenFly does); without it, or if it did not,
    // the credit runs right after. False, changing nothing, when the order is not active or
    // not complete.
    using CoinView = std::function<void(int32_t coins, const std::function<void()>& credit)>;
    bool Give(ClientOrderTask& order, const CoinView& show = nullptr);
    static void SetProgressionLocked(bool locked);
    static bool IsProgressionLocked() { return isProgressionLocked_; }
    // The only way rewards add spawners; without a controller the entry goes straight into the
    // save object, so nothing is lost. An empty id is logged and ignored; grades below 2 become 1.
    static void EnqueueSpawner(const std::string& spawnerTypeId, int32_t grade = 1);

    const std::vector<std::shared_ptr<ITask>>& ActiveTasks() const { return activeTasks_; }
    SpawnerRewardQueue& SpawnerQueue() { return spawnerQueue_; }
    void SyncSaveData();
    void EvaluateProgressionQueue();

    // The process-wide state, for tests.
    static void ResetForTests();

private:
    void LoadZone(const ZoneData& zone);
    void NotifyFieldChanged();
    void HandleZoneChanged(const ZoneData& zone);
    void HandleUpgradeCompleted(const ZoneData& zone, int32_t total);
    void SyncSpawnerQueueSave();
    void EvaluateZone(const ZoneData& zone);
    ITask* FindActive(const std::string& taskId) const;
    void RemovePlaceholder();
    void DropTaskSubscriptions();

    static inline bool isProgressionLocked_ = false;
    bool isEvaluatingProgression_ = false;
    std::vector<std::shared_ptr<ITask>> activeTasks_;
    std::vector<engine::Subscription> taskSubscriptions_;  // parallel to activeTasks_
    SpawnerRewardQueue spawnerQueue_;
    std::shared_ptr<TaskSave> save_;
    std::string zoneId_;
    std::shared_ptr<SpawnerQueueSave> spawnerQueueSave_;
    engine::Subscription fieldChanged_, zoneChanged_, upgradeCompleted_, queueChanged_;
};

}  // namespace game
