#pragma once
#include <string>

#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace engine::ui {

// Builders for the common widget shapes, so screens read as a list of what they hold.
struct Theme {
    static constexpr Color Cream = Color::FromRgb(0xFFF6E5);
    static constexpr Color CreamDark = Color::FromRgb(0xF3E3C3);
    static constexpr Color Ink = Color::FromRgb(0x4A3B2C);
    static constexpr Color InkSoft = Color::FromRgb(0x8A7560);
    static constexpr Color Panel = Color::FromRgb(0xFFFDF8);
    static constexpr Color Go = Color::FromRgb(0x5DBB63);
    static constexpr Color GoDark = Color::FromRgb(0x3E9A47);
    static constexpr Color Coins = Color::FromRgb(0xF2B233);
    static constexpr Color Gems = Color::FromRgb(0x4A90E2);
    static constexpr Color Energy = Color::FromRgb(0xF7D23E);
    static constexpr Color Danger = Color::FromRgb(0xE06C5A);
    static constexpr Color Shade = Color{0.16f, 0.12f, 0.08f, 0.55f};
};

// A root canvas with the portrait reference scaler, filling the screen.
Node* CreateCanvas(std::string name, int sortingOrder, Node* parent = nullptr);
Image* AddPanel(Node* node, Color color, float cornerRadius = 0, float shadowBlur = 0);
Node* CreatePanel(std::string name, Node* parent, Color color, float cornerRadius = 0, float shadowBlur = 0);
Text* CreateText(std::string name, Node* parent, std::string text, float fontSize, Color color = Theme::Ink,
                 bool bold = false);
Image* CreateEmoji(std::string name, Node* parent, std::string emoji);
// A rounded button with a label; the label is a child named "Label".
Button* CreateButton(std::string name, Node* parent, std::string label, Color color = Theme::Go,
                     float fontSize = 52, Color labelColor = Color{1, 1, 1, 1});

}  // namespace engine::ui
