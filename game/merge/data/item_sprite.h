#pragma once
#include <string>

#include "engine/core/types.h"

namespace game {

// An item picture: one colour emoji, tinted, with an optional badge (a small emoji or a few
// letters) in a corner. Higher grades that share an emoji are told apart by tint and badge.
struct ItemSprite {
    std::string emoji;                   // one grapheme; empty means "no picture"
    engine::Color tint{1, 1, 1, 1};
    std::string badge;                   // empty: none

    bool IsSet() const { return !emoji.empty(); }
    bool operator==(const ItemSprite&) const = default;
};

}  // namespace game
