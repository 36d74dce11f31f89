#pragma once
#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"

namespace game {

// The text element of floating texts and notices: DejaVu text with an optional outline and
// drop shadow, drawn centred in its rectangle. Never a raycast target, so it cannot swallow a
// tap meant for the board below.
class FloatingTextLabel : public engine::ui::Graphic {
public:
    FloatingTextLabel() { raycastTarget = false; }

    std::string text;
    float fontSize = 48;     // canvas units
    bool bold = true;
    float lineSpacing = 1;   // multiple of the font's line advance
    bool wrap = false;       // word-wrap at the rectangle's width
    engine::render::HAlign hAlign = engine::render::HAlign::Center;
    engine::render::VAlign vAlign = engine::render::VAlign::Middle;
    float outlineWidth = 0;  // canvas units; 0 draws none
    engine::Color outlineColor{0, 0, 0, 0.8f};
    engine::Vec2 shadowOffset{0, 0};
    engine::Color shadowColor{0, 0, 0, 0};  // transparent draws none

    // The text block's size in canvas units at scale 1, wrapped at maxWidth when > 0.
    engine::Vec2 PreferredSize(float maxWidth = 0) const;
    engine::Vec2 PreferredSizeOf(const std::string& s, float maxWidth = 0) const;
    engine::render::TextStyle Style(float size) const;

    void Draw(engine::ui::DrawContext& ctx) override;
};

}  // namespace game
