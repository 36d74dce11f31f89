/*
 * Plain records of what is stored for one zone's orders and its progress through the script; each
 * Fields template hands the members to a visitor under fixed key names.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/save/save_object.h"

namespace game {

struct OrderItemSaveData {
    std::string TypeId;
    // Below the lowest grade the loader accepts, so an item left at this default gets its order
    // dropped.
    int32_t Grade = 0;
    template <class V>
    void Fields(V& v) {
        v("TypeId", TypeId);
        v("Grade", Grade);
    }
};

struct ClientOrderTaskSaveData {
    std::string TaskId;
    std::string CharacterId;  // empty: no character
    int32_t CoinsReward = 0;
    std::vector<OrderItemSaveData> Items;
    template <class V>
    void Fields(V& v) {
        v("TaskId", TaskId);
        v("CharacterId", CharacterId);
        v("CoinsReward", CoinsReward);
        v("Items", Items);
    }
};

struct ZoneProgressionTaskState {
    // Also the index of the next scripted entry: 2 means entries 0 and 1 are done with.
    int32_t SequentialAdded = 0;
    // The number the next random order's id will carry.
    int32_t RandomSpawnCount = 0;
    // While one of these is active, no new order is evaluated.
    std::vector<std::string> PendingBatchTaskIds;
    template <class V>
    void Fields(V& v) {
        v("SequentialAdded", SequentialAdded);
        v("RandomSpawnCount", RandomSpawnCount);
        v("PendingBatchTaskIds", PendingBatchTaskIds);
    }
};

// One zone's orders, under "Tasks_" + zone id (type key SaveTypeKeys::kTaskSave).
struct TaskSave : ISaveObject {
    static constexpr const char* KEY_PREFIX = "Tasks_";

    std::vector<ClientOrderTaskSaveData> ClientOrders;
    ZoneProgressionTaskState ProgressionTasks;

    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("ClientOrders", ClientOrders);
        v("ProgressionTasks", ProgressionTasks);
    }
};

}  // namespace game
