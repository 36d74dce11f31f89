#pragma once
#include <memory>

#include "engine/tween/animation_curve.h"
#include "game/ui/floating_text_behavior.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

// A label that pops in like the UI kind and then stays with a moving target (a dragged item,
// a walking character) at a fixed offset, every frame, until it is hidden or the target goes.
class FloatingTextFollowingBehavior : public FloatingTextBehavior {
public:
    float scaleTime = 0.3f;
    std::shared_ptr<const engine::tween::AnimationCurve> scaleCurve;  // none: ease out with overshoot
    engine::Vec2 followOffset{0, -90};  // canvas units from the target's centre

    // Call after SpawnFloatingText; null stops following (the text stays where it is).
    void Follow(engine::ui::RectTransform* target, engine::Vec2 followOffset);
    void Follow(engine::ui::RectTransform* target) { Follow(target, followOffset); }
    bool following() const { return target_ != nullptr; }

    void Activate(const std::string& text, float scaleMultiplier, engine::Color color) override;
    const char* Kind() const override { return "following"; }
    void LateUpdate() override;

private:
    engine::ui::RectTransform* target_ = nullptr;
    std::weak_ptr<const void> targetLife_;
};

}  // namespace game
