#pragma once
#include "engine/core/types.h"

namespace engine {
class Node;
}

namespace game {

class LockedCell;
class MergeFieldObject;
class MergeItemData;
struct ItemSprite;

// The view templates of the board: each item kind gets its node, pictures and overlays here.
class FieldObjectFactory {
public:
    // The field-object kind follows the item's view template (by default its category).
    static MergeFieldObject* Create(const MergeItemData& data, engine::Node* parent, engine::Vec2 size);
    // The fog over a locked cell; `picture` is the level database's locked-content picture.
    static LockedCell* CreateLockedCell(engine::Node* parent, engine::Vec2 size, const ItemSprite* picture);
};

}  // namespace game
