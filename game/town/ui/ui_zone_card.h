#pragma once
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/town/data/zone_data.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// A zone in the zone list: its name and picture, the level it opens at while locked, a marker
// on the zone the player is in, and the button that goes there.
class UIZoneCard : public engine::Component {
public:
    static constexpr float HEIGHT = 260;
    static constexpr const char* LOCK_TEXT = "Lvl {0}";
    static constexpr const char* CURRENT_TEXT = "You are here";

    // The card node is named "Zone Card <zone id>"; its button is "Button".
    static UIZoneCard* Create(engine::Node* parent, const ZoneData& zone);

    engine::ui::Text* zoneNameText = nullptr;
    engine::ui::Image* previewImage = nullptr;
    engine::Node* lockMarker = nullptr;
    engine::ui::Text* lockText = nullptr;
    engine::Node* currentZoneMarker = nullptr;
    engine::ui::Button* button = nullptr;
    const ZoneData* Zone() const { return zone_; }
    engine::Event<UIZoneCard*> OnClicked;

    void Refresh();

private:
    const ZoneData* zone_ = nullptr;
};

}  // namespace game
