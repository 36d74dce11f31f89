#pragma once
#include "engine/core/node.h"

namespace engine::ui {

// What a node asks of the layout group above it. A negative value leaves that size to the
// node's own content (a text's measured size, a nested group's children).
class LayoutElement : public Component {
public:
    bool ignoreLayout = false;  // the group leaves this node where it is and does not count it
    float minWidth = -1;
    float minHeight = -1;
    float preferredWidth = -1;
    float preferredHeight = -1;
    float flexibleWidth = -1;   // share of the space left over once everyone has their preferred size
    float flexibleHeight = -1;
};

}  // namespace engine::ui
