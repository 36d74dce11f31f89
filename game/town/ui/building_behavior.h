#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/town/data/zone_data.h"

namespace engine::ui {
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

class ZoneBehavior;

// One building on its plot in the town: its picture for the steps bought, its name and a star
// per step. A purchase of another building of the zone only redraws it; its own purchase plays
// the hammer, the burst and then the new picture with a bounce and a flash.
class BuildingBehavior : public engine::Component {
public:
    static constexpr float BOUNCE_TO_PARTICLE_DELAY = 0.1f;
    static constexpr float PARTICLE_TO_SPRITE_DELAY = 0.3f;
    static constexpr float SPRITE_SWAP_FLASH_FADE_DURATION = 0.35f;
    static constexpr const char* UPGRADE_PARTICLE = "Building Upgrade";
    static constexpr const char* HAMMER_SOUND = "building_hammer";
    static constexpr float BOUNCE_DURATION = 0.35f;
    static constexpr float BOUNCE_PEAK = 1.15f;
    // The game settings' building-upgrade flash colour; the scene hands it over at start.
    static inline engine::Color flashColor{1, 1, 1, 0.6f};

    // A plot with the building's picture, name and stars, named "Building <id>".
    static BuildingBehavior* Create(engine::Node* parent, const BuildingData& building, engine::Vec2 size);

    std::string buildingId;
    std::string buildingName;
    std::string defaultSprite;
    std::vector<UpgradeStepData> upgrades;

    engine::ui::Image* picture = nullptr;
    engine::ui::Image* flash = nullptr;
    engine::ui::Text* nameText = nullptr;
    engine::Node* stars = nullptr;
    engine::Node* burstLayer = nullptr;
    ZoneBehavior* zoneView = nullptr;

    // Gives the view its zone and draws it.
    void SetZone(const ZoneData* zone);
    const ZoneData* Zone() const { return zone_; }
    int32_t Step() const;
    // The default picture before the first step, then the picture of the last step bought.
    static std::string SpriteFor(const BuildingData& building, int32_t step);
    std::string CurrentSprite() const;
    void Redraw();
    bool IsUpgradeSequenceRunning() const { return sequence_.IsRunning(); }
    // The per-axis scale that fits the burst to the picture on screen; 1 for a picture of no size.
    engine::Vec2 BurstScale() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    void OnUpgradeCompleted(const ZoneData& zone, const std::string& id);
    engine::Routine UpgradeSequence();
    void PlayBurst();
    void Bounce();
    void Flash();
    void CancelSequence();
    BuildingData AsData() const;

    const ZoneData* zone_ = nullptr;
    engine::Subscription upgraded_;
    engine::RoutineHandle sequence_;
};

}  // namespace game
