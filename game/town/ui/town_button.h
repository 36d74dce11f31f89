#pragma once
#include <string>

namespace engine {
class Node;
}
namespace engine::ui {
class Button;
}

namespace game {

// The green buttons of the town's lists. A button that cannot be pressed turns plain grey under
// its label (a tint alone leaves the gradient green and reads as pressable).
engine::ui::Button* CreateTownButton(const std::string& name, engine::Node* parent, const std::string& label,
                                     float fontSize);
void SetTownButtonInteractable(engine::ui::Button* button, bool interactable);

}  // namespace game
