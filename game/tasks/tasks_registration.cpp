/*
 * Gathers the registration of the task code's save types, rewards and automation sections, and the
 * reset of its static state, behind one call each.
 */
#include "game/tasks/tasks_registration.h"

#include <string>

#include "game/tasks/tasks_automation.h"
#include "game/tasks/spawner_queue_reward.h"
#include "game/tasks/spawner_reward_queue.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/task_save.h"
#include "game/tasks/ui/task_panel_automation.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"

namespace game {

// Each class clears its own static state.
void ResetTasksForTests() {
    TaskController::ResetForTests();
    SpawnerQueueReward::ResetForTests();
    UITaskPanel::ResetForTests();
}

void RegisterTasks() {
    // Every zone's "Tasks_" container holds the same type; the key map only names the type.
    SaveKeyMap::Register<TaskSave>(std::string(SaveTypeKeys::kTaskSave));
    // Registered once like the zone type above, but there is a single queue container, shared by
    // all zones.
    SaveKeyMap::Register<SpawnerQueueSave>(std::string(SaveTypeKeys::kSpawnerQueueSave));
    RegisterSpawnerReward();
    RegisterTasksAutomation();
    RegisterTaskPanelAutomation();
}

}  // namespace game
