#pragma once
#include <functional>
#include <memory>

#include "engine/tween/animation_curve.h"
#include "engine/tween/ease.h"
#include "engine/tween/loop_type.h"
#include "engine/tween/tween_handle.h"

namespace engine::tween {

// Returned by the manager's To/DelayedCall/WaitUntil calls for fluent set-up. It is a handle
// too, so it can be kept as one. Every setter may be called at any time before the tween ends
// and is ignored afterwards; the delay and the relative flag only matter before it started.
// Defaults: linear ease, no delay, one cycle, game time, no target, no link.
class TweenBuilder : public TweenHandle {
public:
    TweenBuilder() = default;

    TweenBuilder& SetEase(Ease ease);
    // The curve maps cycle progress 0..1 to eased progress (0 is the start value, 1 the end).
    TweenBuilder& SetEase(AnimationCurve curve);
    TweenBuilder& SetEase(std::shared_ptr<const AnimationCurve> curve);
    // Seconds before the tween starts and reads its start value. Negative or NaN counts as 0.
    TweenBuilder& SetDelay(float seconds);
    // loops < 0 repeats until killed; 0 counts as 1.
    TweenBuilder& SetLoops(int loops, LoopType type = LoopType::Restart);
    // Unscaled tweens run on real time and keep going when the game is paused (time scale 0).
    TweenBuilder& SetUnscaled(bool unscaled = true);
    // The end value is an offset from the start value read when the tween starts.
    TweenBuilder& SetRelative(bool relative = true);
    // Groups tweens for TweenManager::Kill(target) and IsTweening(target).
    TweenBuilder& SetTarget(const void* target);
    // Once the token expires (its owner was destroyed) the tween is killed silently, before it
    // would touch the owner again: the token is checked before every getter, setter and
    // callback. An empty token counts as expired.
    TweenBuilder& SetLink(std::weak_ptr<const void> token);
    // Runs once, after the final value was set; not run when the tween is killed without complete.
    TweenBuilder& OnComplete(std::function<void()> fn);
    // Runs after every setter call.
    TweenBuilder& OnUpdate(std::function<void()> fn);
    TweenBuilder& SetPaused(bool paused) {
        TweenHandle::SetPaused(paused);
        return *this;
    }

private:
    friend class TweenManager;
    using TweenHandle::TweenHandle;
};

}  // namespace engine::tween
