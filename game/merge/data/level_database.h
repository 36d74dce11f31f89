#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/types.h"
#include "game/merge/data/action_button_type.h"
#include "game/merge/data/item_sprite.h"
#include "game/merge/data/merge_level_data.h"

namespace game {

struct ActionButtonIcon {
    ActionButtonType type = ActionButtonType::None;
    ItemSprite icon;

    ActionButtonType Type() const { return type; }
    const ItemSprite& Icon() const { return icon; }
};

// The board level: starting layout, the pictures of locked content, action-button icons, the
// checkerboard colours and the drag tuning. Reached through GameData::Data->levelDatabase.
class LevelDatabase {
public:
    // Town zone ids in order; the zone data itself is filled in by the town.
    std::vector<std::string> zones;
    game::MergeLevelData mergeLevelData;
    ItemSprite halfLockedItemSprite;
    ItemSprite lockedItemSprite;
    std::vector<ActionButtonIcon> actionButtonIcons;
    engine::Color cellColorA{1, 1, 1, 1};
    engine::Color cellColorB{1, 1, 1, 1};
    float magnetRadius = 160;    // board units
    float magnetStrength = 0.8f;
    float mergeThreshold = 50;   // board units, icon to magnet target

    void Init() {}

    const std::vector<std::string>& Zones() const { return zones; }
    // The first zone with exactly this id, else null.
    const std::string* GetZone(std::string_view zoneId) const;
    const game::MergeLevelData& MergeLevelData() const { return mergeLevelData; }
    const ItemSprite& HalfLockedItemSprite() const { return halfLockedItemSprite; }
    const ItemSprite& LockedItemSprite() const { return lockedItemSprite; }
    const std::vector<ActionButtonIcon>& ActionButtonIcons() const { return actionButtonIcons; }
    // The icon of the first entry of this type, else null.
    const ItemSprite* GetActionButtonIcon(ActionButtonType type) const;
    const engine::Color& CellColorA() const { return cellColorA; }
    const engine::Color& CellColorB() const { return cellColorB; }
    float MagnetRadius() const { return magnetRadius; }
    float MagnetStrength() const { return magnetStrength; }
    float MergeThreshold() const { return mergeThreshold; }
};

}  // namespace game
