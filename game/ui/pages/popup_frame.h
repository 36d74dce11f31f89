#pragma once
#include <string>

#include "engine/core/types.h"

namespace engine {
class Node;
}
namespace engine::ui {
class Button;
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// The frame every popup shares: a dim background that takes taps, a rounded cream panel that
// keeps its own taps, a title and a round close button.
struct PopupFrame {
    engine::Node* root = nullptr;
    engine::ui::Image* background = nullptr;
    engine::ui::RectTransform* panel = nullptr;
    engine::ui::Text* title = nullptr;
    engine::ui::Button* closeButton = nullptr;

    static PopupFrame Build(engine::Node* parent, const std::string& name, const std::string& title,
                            engine::Vec2 panelSize, engine::Color dim);
};

}  // namespace game
