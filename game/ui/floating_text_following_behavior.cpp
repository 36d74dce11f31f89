/*
 * Places a label at its target's centre plus an offset on each LateUpdate, keeping a raw target
 * pointer whose life token is checked before the pointer is used.
 */
#include "game/ui/floating_text_following_behavior.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"

namespace game {

using engine::Vec2;

void FloatingTextFollowingBehavior::Activate(const std::string& s, float scaleMultiplier, engine::Color color) {
    KillTweens();
    reported_ = false;
    ApplyText(s, color, true);
    auto* rt = Rect();
    if (!rt) {
        ReportCompleted();
        return;
    }
    ScaleInFromZero(scaleMultiplier, scaleTime, scaleCurve);
}

void FloatingTextFollowingBehavior::Follow(engine::ui::RectTransform* target, Vec2 offset) {
    followOffset = offset;
    target_ = target;
    targetLife_ = target ? target->LifeToken() : std::weak_ptr<const void>{};
    // Positions the label right away instead of waiting for the next frame's update; with a null
    // target the call returns early and the position stays.
    LateUpdate();
}

void FloatingTextFollowingBehavior::LateUpdate() {
    if (!target_) return;
    if (targetLife_.expired()) {
        // Nothing left to follow: a label hanging in the air would point at nothing.
        target_ = nullptr;
        Hide();
        return;
    }
    PlaceAt(target_->worldRect().Center() + followOffset);
}

}  // namespace game
