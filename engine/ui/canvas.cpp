/*
 * Answers three questions for the UI: whether a canvas is nested, how many pixels a canvas unit
 * covers, and what the groups above a node add up to.
 */
#include "engine/ui/canvas.h"

#include <cmath>

namespace engine::ui {

bool Canvas::IsRootCanvas() const {
    for (Node* p = node()->parent(); p; p = p->parent())
        if (p->GetComponent<Canvas>()) return false;
    return true;
}

void Canvas::Awake() { creation_ = ++counter_; }

float CanvasScaler::ScaleFactorFor(Vec2 screen) const {
    if (screen.x <= 0 || screen.y <= 0 || referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
    // Blending logarithms treats doubling and halving evenly: twice the reference width at the
    // reference height, matched at 0.5, gives 2^0.5, about 1.41.
    float lw = std::log2(screen.x / referenceResolution.x);
    float lh = std::log2(screen.y / referenceResolution.y);
    return std::exp2(Lerp(lw, lh, Clamp01(matchWidthOrHeight)));
}

GroupState GroupStateOf(const Node* node) {
    GroupState s;
    for (const Node* n = node; n; n = n->parent()) {
        for (auto& c : n->components()) {
            auto* g = dynamic_cast<const CanvasGroup*>(c.get());
            if (!g || !g->enabled() || g->IsDestroyed()) continue;
            s.alpha *= g->alpha;
            s.interactable = s.interactable && g->interactable;
            s.blocksRaycasts = s.blocksRaycasts && g->blocksRaycasts;
            // This group's own values are already included; only its ancestors are skipped.
            if (g->ignoreParentGroups) return s;
        }
    }
    return s;
}

}  // namespace engine::ui
