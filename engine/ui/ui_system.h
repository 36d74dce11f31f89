#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "engine/core/types.h"

namespace engine {
class Node;
namespace render {
class Renderer;
struct TextStyle;
}
}  // namespace engine

namespace engine::ui {

class Canvas;
class Graphic;

// Clips what is drawn below this node to its rectangle, and hits outside it are ignored.
class RectMask;

// Lays out, draws and hit-tests every canvas of the loaded scenes.
class UISystem {
public:
    static void SetScreenSize(Vec2 pixels) { screen_ = pixels; }
    static Vec2 ScreenSize() { return screen_; }
    // Pixels per reference unit: the default canvas scaler applied to the current screen.
    static float ReferenceScale();

    static std::vector<Canvas*> CanvasesInDrawOrder();
    static void Layout();
    static void Draw(render::Renderer& renderer);
    // The topmost raycast target under a point in pixels (canvas groups that block nothing and
    // masks are respected); outScale gets the hit canvas's pixels per unit.
    static Graphic* Raycast(Vec2 pixels, float* outScale);
    // The canvas scale factor that applies to a node.
    static float ScaleOf(const Node* node);
    // Whether a node is visible: active, inside the screen and not fully faded.
    static bool IsVisible(const Node* node);

    // Screen edges the device keeps for itself (a notch, a home bar), in pixels: x = left,
    // y = top, w = right, h = bottom. Negative values count as 0. SafeArea nodes stay inside.
    static void SetSafeArea(Rect insets);
    static Rect SafeAreaInsets() { return safeArea_; }

    // Text size in pixels for layouts and fitters (the same answer Renderer::MeasureText gives).
    // Layout happens without a frame being drawn, so the measuring goes through this hook: by
    // default a small off-screen renderer of our own, or whatever was installed (null restores
    // the default).
    using TextMeasurer = std::function<Vec2(std::string_view utf8, const render::TextStyle& style, float maxWidth)>;
    static void SetTextMeasurer(TextMeasurer measurer);
    static Vec2 MeasureText(std::string_view utf8, const render::TextStyle& style, float maxWidth = 0);

private:
    static inline Vec2 screen_{1080, 1920};
    static inline Rect safeArea_{};
};

}  // namespace engine::ui
