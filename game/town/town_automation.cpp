/*
 * Publishes the town's progress to automation as one JSON object, built afresh whenever the
 * registered callback runs. Zones and their locks come from ZoneController, while upgrade counts,
 * building steps and pending progression come from BuildingController. Only the current zone's
 * buildings are listed.
 */
#include "game/town/town_automation.h"

#include "engine/automation/automation_state.h"
#include "game/town/building_controller.h"
#include "game/town/zone_controller.h"

namespace game {

void RegisterTownAutomation() {
    engine::automation::AutomationState::Register("town", []() -> nlohmann::json {
        // Checked before the other controller calls; null sets a missing controller apart from a
        // town that has no current zone.
        if (!ZoneController::IsInitialized()) return nullptr;
        nlohmann::json out = nlohmann::json::object();
        const ZoneData* current = ZoneController::CurrentZone();
        out["currentZone"] = current ? current->zoneId : "";
        nlohmann::json zones = nlohmann::json::array();
        for (const ZoneData* zone : ZoneController::AllZones())
            zones.push_back({{"id", zone->zoneId},
                             {"name", zone->zoneName},
                             {"unlocked", ZoneController::IsUnlocked(zone)},
                             {"unlockLevel", zone->minLevelToUnlock},
                             {"upgrades", BuildingController::GetZoneUpgradeCount(zone->zoneId)},
                             {"totalUpgrades", zone->TotalUpgrades()}});
        out["zones"] = std::move(zones);
        nlohmann::json buildings = nlohmann::json::array();
        // Without a current zone, or when it has no template, buildings stays an empty array
        // rather than being left out.
        if (current && current->zoneTemplate)
            for (const auto& b : current->zoneTemplate->buildings) {
                // The step doubles as the zero-based index of the next upgrade. With 3 upgrades,
                // step 2 reports the cost of upgrades[2]; step 3 has no next one, so nextCost is
                // -1 and the vector is not indexed.
                const int32_t step = BuildingController::GetBuildingStep(*current, b);
                buildings.push_back({{"id", b.buildingId},
                                     {"name", b.buildingName},
                                     {"step", step},
                                     {"maxSteps", b.MaxUpgrades()},
                                     {"nextCost", step < b.MaxUpgrades() ? b.upgrades[static_cast<size_t>(step)].cost : -1},
                                     {"canUpgrade", BuildingController::CanUpgrade(*current, b)}});
            }
        out["buildings"] = std::move(buildings);
        // Only the number of pending entries is published, not the entries themselves.
        out["pendingProgression"] = BuildingController::PendingProgression().size();
        return out;
    });
}

}  // namespace game
