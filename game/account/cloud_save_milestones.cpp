/*
 * Turns four town and task events into immediate cloud saves. Register hands Attach and Detach to
 * the save bridge, which runs them; the handlers ignore the event's arguments and pass SaveNow a
 * reason text of their own.
 */
#include "game/account/cloud_save_milestones.h"

#include <string>

#include "game/sdk/sdk_save_bridge.h"
#include "game/tasks/task_controller.h"
#include "game/town/building_controller.h"
#include "game/town/zone_controller.h"

namespace game {

void CloudSaveMilestones::Register() { SdkSaveBridge::SetMilestoneHook(&Attach, &Detach); }

void CloudSaveMilestones::Attach() {
    // Dropping earlier subscriptions first means a second Attach cannot leave two handlers on one
    // event, with the older token lost.
    Detach();
    attached_ = true;
    upgrade_ = BuildingController::OnUpgradeCompleted.Subscribe(
        [](const ZoneData&, const std::string&, int32_t) { SdkSaveBridge::SaveNow("building_upgrade"); });
    zoneCompleted_ =
        BuildingController::OnZoneCompleted.Subscribe([](const ZoneData&) { SdkSaveBridge::SaveNow("zone_completed"); });
    tasksComplete_ = TaskController::OnAllTasksComplete.Subscribe([] { SdkSaveBridge::SaveNow("tasks_complete"); });
    zoneChanged_ =
        ZoneController::OnZoneChanged.Subscribe([](const ZoneData&) { SdkSaveBridge::SaveNow("zone_changed"); });
}

void CloudSaveMilestones::Detach() {
    if (upgrade_) BuildingController::OnUpgradeCompleted.Unsubscribe(upgrade_);
    if (zoneCompleted_) BuildingController::OnZoneCompleted.Unsubscribe(zoneCompleted_);
    if (tasksComplete_) TaskController::OnAllTasksComplete.Unsubscribe(tasksComplete_);
    if (zoneChanged_) ZoneController::OnZoneChanged.Unsubscribe(zoneChanged_);
    // Cleared tokens test false, so another Detach skips every Unsubscribe.
    upgrade_ = zoneCompleted_ = tasksComplete_ = zoneChanged_ = {};
    attached_ = false;
}

}  // namespace game
