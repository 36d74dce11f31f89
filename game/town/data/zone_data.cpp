/*
 * Answers questions about one zone's content by scanning its lists in order; a zone without a
 * template counts as zero upgrades and no buildings.
 */
#include "game/town/data/zone_data.h"

namespace game {

int32_t ZoneData::TotalUpgrades() const {
    if (!zoneTemplate) return 0;
    int32_t total = 0;
    for (const auto& b : zoneTemplate->buildings) total += b.MaxUpgrades();
    return total;
}

const ZoneProgressionStep* ZoneData::GetStepAt(int32_t n) const {
    for (const auto& step : progression)
        if (step.atUpgrade == n) return &step;
    return nullptr;
}

const BuildingData* ZoneData::GetBuilding(const std::string& buildingId) const {
    if (!zoneTemplate) return nullptr;
    for (const auto& b : zoneTemplate->buildings)
        if (b.buildingId == buildingId) return &b;
    return nullptr;
}

// Ids may themselves hold '_', so "a_b" with "c" and "a" with "b_c" both give "a_b_c".
std::string BuildingKey(const std::string& zoneId, const std::string& buildingId) {
    return zoneId + "_" + buildingId;
}

}  // namespace game
