#pragma once
#include <string>

#include "engine/ui/graphic.h"

namespace engine::ui {

// A filled shape or an emoji picture. Shapes have rounded corners, an optional soft shadow,
// outline and vertical gradient; a horizontal fill draws a bar filled to fillAmount.
class Image : public Graphic {
public:
    enum class Shape { Rect, Circle, None };
    Shape shape = Shape::Rect;
    float cornerRadius = 0;
    std::string emoji;              // drawn over the shape when set (tinted by emojiTint)
    Color emojiTint{1, 1, 1, 1};
    float emojiScale = 1;           // of the rectangle's smaller side
    bool fillHorizontal = false;
    float fillAmount = 1;
    bool hasGradient = false;
    Color gradientBottom{1, 1, 1, 1};
    float outlineThickness = 0;
    Color outlineColor{0, 0, 0, 0.2f};
    float shadowBlur = 0;
    Vec2 shadowOffset{0, 8};
    Color shadowColor{0, 0, 0, 0.25f};

    void Draw(DrawContext& ctx) override;
};

}  // namespace engine::ui
