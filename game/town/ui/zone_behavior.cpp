/*
 * Lays a zone's buildings out along a two-column street and creates their views. Create takes
 * centres and size for the same building count, so centre i belongs to building i of the template.
 * Init passes the zone on to the views that Create collected, so it comes after Create.
 */
#include "game/town/ui/zone_behavior.h"

#include <algorithm>

#include "engine/ui/widgets.h"
#include "game/town/ui/building_behavior.h"

namespace game {

using namespace engine::ui;

namespace {
// The street between the zone title and the buttons, as fractions of the page height.
constexpr float kStreetTop = 0.36f;
constexpr float kStreetBottom = 0.86f;
}  // namespace

std::vector<engine::Vec2> ZoneBehavior::PlotCentres(size_t count) {
    std::vector<engine::Vec2> out;
    const size_t rows = (count + 1) / 2;
    if (rows == 0) return out;
    // The height is shared by at least two rows, so a single row does not fill the street. Three
    // plots give a row height of 0.25, a top of 0.36 and centres at 0.485 and 0.735; a single plot
    // sits at 0.61.
    const float rowHeight = (kStreetBottom - kStreetTop) / static_cast<float>(std::max<size_t>(rows, 2));
    const float top = (kStreetTop + kStreetBottom) / 2 - rowHeight * static_cast<float>(rows) / 2;
    for (size_t i = 0; i < count; ++i) {
        const size_t row = i / 2;
        const bool alone = i + 1 == count && count % 2 == 1;
        const float x = alone ? 0.5f : (i % 2 == 0 ? 0.28f : 0.72f);
        out.push_back({x, top + rowHeight * (static_cast<float>(row) + 0.5f)});
    }
    return out;
}

engine::Vec2 ZoneBehavior::PlotSize(size_t count) {
    const size_t rows = std::max<size_t>((count + 1) / 2, 2);
    // 1920 units of page height; a plot keeps a small gap to the next row.
    const float rowUnits = 1920 * (kStreetBottom - kStreetTop) / static_cast<float>(rows);
    // Four plots make two rows of 480 units, so each plot is 450 high; six make three rows of 320,
    // so 290.
    return {440, std::min(480.0f, rowUnits - 30)};
}

ZoneBehavior* ZoneBehavior::Create(engine::Node* parent, const ZoneData& zone) {
    if (!zone.zoneTemplate) return nullptr;
    engine::Node* root = CreateUINode("Zone " + zone.zoneId, parent);
    RectTransform::Of(root)->Stretch();
    auto* view = root->AddComponent<ZoneBehavior>();
    view->zoneData = &zone;
    const auto& list = zone.zoneTemplate->buildings;
    const auto centres = PlotCentres(list.size());
    const engine::Vec2 size = PlotSize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        BuildingBehavior* b = BuildingBehavior::Create(root, list[i], size);
        auto* rt = RectTransform::Of(b->node());
        // Both anchors share one point, so a plot follows the page's size in position but does not
        // stretch with it.
        rt->anchorMin = rt->anchorMax = centres[i];
        rt->pivot = {0.5f, 0.5f};
        rt->anchoredPosition = {0, 0};
        b->zoneView = view;
        view->buildings.push_back(b);
    }
    return view;
}

void ZoneBehavior::Init() {
    for (BuildingBehavior* b : buildings)
        if (b && !b->IsDestroyed()) b->SetZone(zoneData);
}

}  // namespace game
