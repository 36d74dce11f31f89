#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "game/core/ref.h"
#include "game/town/data/zone_data.h"

namespace engine::ui {
class Button;
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

class BuildingBehavior;

// A building's row in the building list: its picture, how far it is rebuilt (a bar with a star
// per step), the next step's price and the button that buys it.
class BuildingUIBehavior : public engine::Component {
public:
    static constexpr float HEIGHT = 250;
    static constexpr const char* ACTIVE_STAR = "⭐";
    static constexpr const char* INACTIVE_STAR = "⭐";  // drawn with inactiveStarTint

    // The card node is named "Building Card <building id>"; its button is "Build Button".
    static BuildingUIBehavior* Create(engine::Node* parent, const ZoneData& zone, const BuildingData& building,
                                      BuildingBehavior* view = nullptr);

    engine::ui::Image* icon = nullptr;
    engine::ui::Image* fill = nullptr;
    engine::ui::RectTransform* bar = nullptr;
    std::vector<engine::ui::Image*> stars;
    std::string activeStar = ACTIVE_STAR;
    std::string inactiveStar = INACTIVE_STAR;
    engine::Color inactiveStarTint{0.45f, 0.4f, 0.35f, 0.35f};
    engine::ui::Text* nameText = nullptr;
    engine::ui::Text* costText = nullptr;
    engine::ui::Button* buildButton = nullptr;
    Ref<BuildingBehavior> buildingView;  // the building on the street, when the list was made from it
    // Build pressed; the list decides what happens.
    std::function<void(BuildingUIBehavior*)> onBuildClicked;

    const std::string& BuildingId() const { return building_.buildingId; }
    const ZoneData* Zone() const { return zone_; }
    const BuildingData* Building() const;
    int32_t Step() const;
    bool IsBuildingMaxed() const;
    engine::ui::RectTransform* BuildButtonRectTransform() const;
    // Only for a building that is not maxed: picture, bar, stars, price, button.
    void Refresh();
    bool IsStarActive(size_t index) const;

private:
    const ZoneData* zone_ = nullptr;
    BuildingData building_;
};

}  // namespace game
