#pragma once
#include <string>

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace engine::ui {

// The colours the builders below use where a call names none. Neutral greys until the game hands
// over its own palette.
struct WidgetColors {
    Color text{0.15f, 0.15f, 0.15f, 1};
    Color button{0.45f, 0.45f, 0.45f, 1};
    Color field{1, 1, 1, 1};                     // an input field's panel
    Color fieldOutline{0.8f, 0.8f, 0.8f, 1};
    Color placeholder{0.55f, 0.55f, 0.55f, 1};   // an input field's hint; its text is `text`
    constexpr bool operator==(const WidgetColors&) const = default;

    static const WidgetColors& Current();
    static void Set(const WidgetColors& colors);
};

// Builders for the common widget shapes, so screens read as a list of what they hold.
// A root canvas with the portrait reference scaler, filling the screen.
Node* CreateCanvas(std::string name, int sortingOrder, Node* parent = nullptr);
Image* AddPanel(Node* node, Color color, float cornerRadius = 0, float shadowBlur = 0);
Node* CreatePanel(std::string name, Node* parent, Color color, float cornerRadius = 0, float shadowBlur = 0);
Text* CreateText(std::string name, Node* parent, std::string text, float fontSize,
                 Color color = WidgetColors::Current().text, bool bold = false);
Image* CreateEmoji(std::string name, Node* parent, std::string emoji);
// A rounded button with a label; the label is a child named "Label".
Button* CreateButton(std::string name, Node* parent, std::string label,
                     Color color = WidgetColors::Current().button, float fontSize = 52,
                     Color labelColor = Color{1, 1, 1, 1});

}  // namespace engine::ui
