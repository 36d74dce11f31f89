#pragma once
#include "engine/tween/ease.h"
#include "game/ui/floating_text_behavior.h"

namespace game {

// A text that lands on the board with a thump: it starts enlarged and tilted to a random side,
// then, after a short delay, straightens up while shrinking to its default scale; a moment
// after the tilt is gone it hides itself.
class FloatingTextHitBehavior : public FloatingTextBehavior {
public:
    float startScale = 1.6f;  // times the default scale and the spawn's multiplier
    float delay = 0.05f;
    float time = 0.35f;       // of the rotation back
    engine::tween::Ease easing = engine::tween::Ease::OutBack;
    float scaleTime = 0.3f;
    engine::tween::Ease scaleEasing = engine::tween::Ease::OutQuad;
    float disableDelay = 0.5f;  // after the rotation ended

    static constexpr float kTiltX = 70.0f;
    static constexpr float kTiltZ = 18.0f;

    void Activate(const std::string& text, float scaleMultiplier, engine::Color color) override;
    const char* Kind() const override { return "hit"; }
};

}  // namespace game
