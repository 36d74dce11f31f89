/*
 * Converts the screen's safe-area margins, held as left, top, right and bottom in a Rect, from
 * pixels to canvas-unit insets.
 */
#include "engine/ui/safe_area.h"

#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

void SafeArea::Apply(RectTransform* rt, float canvasScale) const {
    Rect px = UISystem::SafeAreaInsets();
    float s = canvasScale > 0 ? canvasScale : 1.0f;
    rt->Stretch(left ? px.x / s : 0, top ? px.y / s : 0, right ? px.w / s : 0, bottom ? px.h / s : 0);
}

}  // namespace engine::ui
