/*
 * Bundles the start-up registrations of the orders into one call, and the resets of their
 * process-wide state into another.
 */
#include "game/orders/orders_registration.h"

#include <string>

#include "game/orders/orders_automation.h"
#include "game/orders/spawner_queue_reward.h"
#include "game/orders/spawner_reward_queue.h"
#include "game/orders/task_controller.h"
#include "game/orders/task_save.h"
#include "game/orders/ui/task_panel_automation.h"
#include "game/orders/ui/ui_task_panel.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"

namespace game {

// Each holder clears its own state; a new static kept by the orders needs its reset added here, or
// it carries over from one test to the next.
void ResetOrdersForTests() {
    TaskController::ResetForTests();
    SpawnerQueueReward::ResetForTests();
    UITaskPanel::ResetForTests();
}

void RegisterOrders() {
    // Every zone's "Tasks_" container holds the same type; the key map only names the type.
    SaveKeyMap::Register<TaskSave>(std::string(SaveTypeKeys::kTaskSave));
    SaveKeyMap::Register<SpawnerQueueSave>(std::string(SaveTypeKeys::kSpawnerQueueSave));
    RegisterSpawnerReward();
    RegisterOrdersAutomation();
    RegisterTaskPanelAutomation();
}

}  // namespace game
