#pragma once
#include "engine/core/node.h"

namespace engine::ui {

// Clips drawing and pointer hits below this node to its rectangle.
class RectMask : public Component {};

}  // namespace engine::ui
