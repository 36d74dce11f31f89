/*
 * Finds zones and button icons by scanning their vectors; the returned pointers lead into those
 * vectors and last only while these stay unchanged.
 */
#include "game/merge/data/level_database.h"

namespace game {

const std::string* LevelDatabase::GetZone(std::string_view zoneId) const {
    for (const auto& zone : zones)
        if (zone == zoneId) return &zone;
    return nullptr;
}

const ItemSprite* LevelDatabase::GetActionButtonIcon(ActionButtonType type) const {
    for (const auto& entry : actionButtonIcons)
        if (entry.type == type) return &entry.icon;
    return nullptr;
}

}  // namespace game
