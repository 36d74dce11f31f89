/*
 * Runs a rotation tween and a scale tween side by side, both on unscaled time; the end of the
 * rotation, not of the scaling, starts the timer that hides the text.
 */
#include "game/ui/floating_text_hit_behavior.h"

#include "engine/core/random.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"

namespace game {

using engine::Vec2;
using engine::Vec3;

void FloatingTextHitBehavior::Activate(const std::string& s, float scaleMultiplier, engine::Color color) {
    KillTweens();
    reported_ = false;
    ApplyText(s, color, false);
    auto* rt = Rect();
    if (!rt) {
        ReportCompleted();
        return;
    }
    // With startScale 1.6 and a multiplier of 1.5 the text starts at 2.4 times defaultScale. The
    // multiplier shapes only this start, as the scale tween ends at plain defaultScale.
    rt->localScale = defaultScale * (startScale * scaleMultiplier);
    const float side = engine::Random::Value() < 0.5f ? -kTiltZ : kTiltZ;
    SetRotation({kTiltX, 0, side});

    auto& tweens = engine::tween::TweenManager::Instance();
    auto life = LifeToken();
    tweens
        .To([this] { return rotation; }, [this](Vec3 v) { SetRotation(v); }, Vec3{kTiltX, 0, 0}, time)
        .SetDelay(delay)
        .SetEase(easing)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(life)
        .OnComplete([this, life] {
            // With the default timings this fires 0.4 s after activation (0.05 delay + 0.35
            // rotation), and the text hides at about 0.9 s.
            engine::tween::TweenManager::Instance()
                .DelayedCall(disableDelay, [this] { Hide(); }, true)
                .SetTarget(this)
                .SetLink(life);
        });
    tweens.To([rt] { return rt->localScale; }, [rt](Vec2 v) { rt->localScale = v; }, defaultScale, scaleTime)
        .SetDelay(delay)
        .SetEase(scaleEasing)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(life);
}

}  // namespace game
