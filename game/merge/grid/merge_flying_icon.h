#pragma once
#include <functional>

#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {
class Image;
class NodePool;
class Text;
}  // namespace engine::ui

namespace game {

class MergeFieldObject;

// An item picture that flies above the board: the drag icon, returns, displacements, spawns.
class MergeFlyingIcon : public engine::Component {
public:
    engine::ui::Image* icon = nullptr;    // the node's child "Icon"
    engine::ui::Image* shadow = nullptr;  // the node's child "Shadow", optional
    engine::ui::Text* badge = nullptr;    // the node's child "Badge": the grade's corner mark
    engine::ui::NodePool* pool = nullptr;

    static engine::Node* Build(engine::Node* parent);
    // Looks like `source` as it stands on its cell (picture, gray tint, grade badge, shadow), at
    // `size` and scale 1; the position is the caller's.
    void ShowObject(const MergeFieldObject* source, engine::Vec2 size);
    // Back to its pool (or destroyed without one).
    void Release();
};

}  // namespace game
