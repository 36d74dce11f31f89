#pragma once
#include <string>

#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {
class CanvasGroup;
class Image;
class RectTransform;
}  // namespace engine::ui

namespace game {

class FloatingTextLabel;

// How notices look by default: a soft dark pill with white bold text.
struct NoticeStyle {
    float fontSize = 40;  // canvas units
    bool bold = true;
    engine::Color pillColor{0.11f, 0.09f, 0.08f, 0.8f};
    float cornerRadius = 34;  // at most half the notice's height
    float shadowBlur = 20;
    engine::Vec2 shadowOffset{0, 6};
    engine::Color shadowColor{0, 0, 0, 0.3f};
    engine::Color textShadowColor{0, 0, 0, 0.35f};
};

// One notice on screen: a rounded background with a centred, word-wrapped text child. Views
// are reused; the controller sets their content and placement every frame.
class NoticeView : public engine::Component {
public:
    static NoticeView* Create(engine::Node* layer, const NoticeStyle& style);

    engine::ui::RectTransform* rect = nullptr;
    engine::ui::Image* background = nullptr;
    engine::ui::CanvasGroup* group = nullptr;
    FloatingTextLabel* label = nullptr;
    NoticeStyle style;

    // Sets the text and its style and returns the text's preferred size (canvas units) when
    // wrapped at wrapWidth. Text that needs more than maxLines lines is cut with an ellipsis.
    // pixelsPerUnit is the layer's scale: measuring at the drawn pixel size keeps the line
    // breaks the same as on screen.
    engine::Vec2 SetContent(const std::string& text, float fontSize, bool bold, float extraLineSpacing, int maxLines,
                            engine::Color textColor, float wrapWidth, float pixelsPerUnit);
    // Places the notice by its centre (canvas units, y down) and sets its look.
    void Place(engine::Vec2 centre, engine::Vec2 size, engine::Vec2 padding, engine::Color backgroundColor,
               float alpha);

    const std::string& DisplayedText() const;

private:
    // What the last SetContent measured, so a notice that does not change costs nothing.
    struct Measured {
        std::string text;
        float fontSize = -1, extra = 0, wrap = -1, ppu = -1;
        bool bold = false;
        int maxLines = 0;
        engine::Vec2 size;
        std::string shown;
        float lineSpacing = 1;
    } cache_;
};

}  // namespace game
