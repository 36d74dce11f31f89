#pragma once

namespace engine::tween {

// The named easings. Each maps progress t in 0..1 to eased progress, starting at 0 and ending
// at 1; Back and Elastic overshoot on the way.
enum class Ease {
    Linear,
    InSine, OutSine, InOutSine,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InBack, OutBack, InOutBack,
    InElastic, OutElastic, InOutElastic,
    InBounce, OutBounce, InOutBounce,
};

// t is clamped to 0..1 (NaN counts as 0). The ends are exact: Evaluate(e, 0) == 0 and
// Evaluate(e, 1) == 1 for every easing, so a tween lands precisely on its values.
float Evaluate(Ease ease, float t);

}  // namespace engine::tween
