#pragma once
#include <functional>

#include "engine/core/node.h"

namespace engine::ui {
class Image;
class NodePool;
}  // namespace engine::ui

namespace game {

// An item picture that flies above the board: the drag icon, returns, displacements, spawns.
class MergeFlyingIcon : public engine::Component {
public:
    engine::ui::Image* icon = nullptr;    // the node's child "Icon"
    engine::ui::Image* shadow = nullptr;  // the node's child "Shadow", optional
    engine::ui::NodePool* pool = nullptr;

    static engine::Node* Build(engine::Node* parent);
    // Back to its pool (or destroyed without one).
    void Release();
};

}  // namespace game
