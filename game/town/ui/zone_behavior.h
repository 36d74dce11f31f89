#pragma once
#include <vector>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/town/data/zone_data.h"

namespace game {

class BuildingBehavior;

// A zone's buildings laid out on their plots, in the order of the zone's template.
class ZoneBehavior : public engine::Component {
public:
    // The view of the zone's template under parent (stretched over it), named "Zone <id>";
    // null for a zone without template.
    static ZoneBehavior* Create(engine::Node* parent, const ZoneData& zone);
    // Where the n plots of a zone sit, as fractions of the town area (plot centres), and how
    // big a plot is: two to a row, a lone last one in the middle.
    static std::vector<engine::Vec2> PlotCentres(size_t count);
    static engine::Vec2 PlotSize(size_t count);

    std::vector<BuildingBehavior*> buildings;
    const ZoneData* zoneData = nullptr;

    // Each building view gets its zone and draws its picture.
    void Init();
};

}  // namespace game
