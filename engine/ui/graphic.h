#pragma once
#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::render {
class Renderer;
}

namespace engine::ui {

class RectTransform;

struct DrawContext {
    render::Renderer& renderer;
    float scale = 1;        // canvas units to pixels
    float alpha = 1;        // from the canvas groups above
    Rect ToPixels(const Rect& r) const { return {r.x * scale, r.y * scale, r.w * scale, r.h * scale}; }
};

// Something drawn in a node's rectangle; also what pointer hits land on.
class Graphic : public Component {
public:
    Color color{1, 1, 1, 1};
    bool raycastTarget = true;

    void Awake() override;
    RectTransform* rectTransform() const { return rect_; }
    virtual void Draw(DrawContext& ctx) = 0;

protected:
    RectTransform* rect_ = nullptr;
};

}  // namespace engine::ui
