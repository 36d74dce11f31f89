#pragma once
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/animation_curve.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

class FloatingTextLabel;

// The view template of a named floating text. An instance sits in its case's pool; the
// controller places it, activates its node and calls Activate, and the instance reports the
// end of its animation through OnAnimationCompleted (which returns it to the pool).
//
// This base shows the text and reports completion at once; the hit, UI and following kinds
// animate first. All animation runs on real time, so floating texts play while the game is
// paused.
class FloatingTextBehavior : public engine::Component {
public:
    FloatingTextLabel* text = nullptr;   // the text element
    engine::Color baseColor{1, 1, 1, 1};  // the template's colour, tinted by Activate's colour
    std::string defaultText;              // shown when Activate gets an empty text
    engine::Vec2 defaultScale{1, 1};
    // Euler angles in degrees. The board is drawn face-on, so only the tilt about z shows.
    engine::Vec3 rotation{};

    engine::Event<FloatingTextBehavior*> OnAnimationCompleted;

    // Sets the text (or the default text when empty) and the colour: white keeps the template's
    // colour, anything else tints it.
    virtual void Activate(const std::string& text, float scaleMultiplier, engine::Color color);
    virtual const char* Kind() const { return "base"; }

    // The text that Activate(s) would show.
    const std::string& TextFor(const std::string& s) const { return s.empty() ? defaultText : s; }
    // The text currently set on the text element.
    const std::string& CurrentText() const;

    void SetRotation(engine::Vec3 euler);
    // Moves the instance so that its centre lies at a point in its root canvas's units.
    void PlaceAt(engine::Vec2 canvasPosition);
    engine::Vec2 CanvasPosition() const;
    // Stops the animation where it is, hides the instance and reports completion (once).
    void Hide();

    // Pool bookkeeping: an instance is free again once it reported completion.
    bool InPool() const { return free_; }
    void Claim() { free_ = false; }
    void ReturnToPool();

    void OnDisable() override;

protected:
    engine::ui::RectTransform* Rect() const;
    void ApplyText(const std::string& s, engine::Color tint, bool opaque);
    // Raises OnAnimationCompleted, at most once per Activate.
    void ReportCompleted();
    void KillTweens();
    // Grows the instance from nothing to its default scale times the multiplier, along the
    // curve when one is given, else easing out with a little overshoot.
    void ScaleInFromZero(float scaleMultiplier, float time,
                         const std::shared_ptr<const engine::tween::AnimationCurve>& curve);
    // Completion was already reported for the current activation.
    bool reported_ = true;
    bool free_ = true;
};

}  // namespace game
