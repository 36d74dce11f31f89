#pragma once
#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

class Text : public Graphic {
public:
    Text() { raycastTarget = false; color = {0.2f, 0.16f, 0.12f, 1}; }
    std::string text;
    float fontSize = 48;  // canvas units
    bool bold = false;
    render::HAlign hAlign = render::HAlign::Center;
    render::VAlign vAlign = render::VAlign::Middle;
    bool wrap = true;
    bool shrinkToFit = true;
    // Prices, counters and rewards use <size=70%>, <alpha=#B4> and <sprite name=Coins>; off shows tags as typed.
    bool richText = true;

    void Draw(DrawContext& ctx) override;
};

}  // namespace engine::ui
