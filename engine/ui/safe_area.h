#pragma once
#include "engine/core/node.h"

namespace engine::ui {

class RectTransform;

// Keeps its node inside the screen's safe area (UISystem::SetSafeArea): the node is stretched
// over its parent, inset by the safe-area margins on the chosen edges. Meant for a node whose
// parent fills the canvas, such as a full-screen page or its header.
class SafeArea : public Component {
public:
    bool left = true, top = true, right = true, bottom = true;

    void Apply(RectTransform* rt, float canvasScale) const;
};

}  // namespace engine::ui
