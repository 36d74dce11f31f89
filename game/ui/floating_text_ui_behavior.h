#pragma once
#include <memory>

#include "engine/tween/animation_curve.h"
#include "engine/tween/ease.h"
#include "game/ui/floating_text_behavior.h"

namespace game {

// A text that pops up and drifts away: it scales from nothing to its size along a curve,
// moves by `offset` (canvas units, y down, so a negative y floats up) and fades out on the
// way; it hides itself when the move ends.
class FloatingTextUIBehavior : public FloatingTextBehavior {
public:
    float scaleTime = 0.35f;
    // Progress 0..1 to scale 0..1 (may overshoot); none eases out with a slight overshoot.
    std::shared_ptr<const engine::tween::AnimationCurve> scaleCurve;
    engine::Vec2 offset{0, -150};
    float time = 1.1f;
    engine::tween::Ease easing = engine::tween::Ease::OutCubic;
    float fadeDelay = 0.6f;
    float fadeTime = 0.45f;

    void Activate(const std::string& text, float scaleMultiplier, engine::Color color) override;
    const char* Kind() const override { return "ui"; }

protected:
    // The pop-in shared with the following kind.
    void ScaleIn(float scaleMultiplier);
};

}  // namespace game
