/*
 * Plays a short scale bounce on a UI element through the tween manager. Play moves a progress
 * value from 0 to 1, and Evaluate turns it into a scale by a keyed curve. Play, Stop and IsPlaying
 * find a running bounce by a key derived from the target's address, so they need no handle to it.
 */
#include "game/merge/field/bounce_animation.h"

#include "engine/tween/animation_curve.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"
#include "game/merge/game_data.h"

namespace game {

namespace {
// A distinct kill key per target, so a bounce does not stop the target's other tweens.
const void* KeyOf(engine::ui::RectTransform* target) { return reinterpret_cast<const char*>(target) + 1; }

// The curve is rebuilt only when the peak differs from the last one used on this thread. A later
// call with another peak overwrites the returned curve, so use the reference at once.
const engine::tween::AnimationCurve& CurveFor(float peak) {
    // Through (0, 1), (0.3, peak), (0.65, 0.95) and (1, 1), flat at every key.
    static thread_local float cachedPeak = -1;
    static thread_local engine::tween::AnimationCurve curve;
    if (cachedPeak != peak) {
        curve = engine::tween::AnimationCurve({{0, 1, 0, 0}, {0.3f, peak, 0, 0}, {0.65f, 0.95f, 0, 0}, {1, 1, 0, 0}});
        cachedPeak = peak;
    }
    return curve;
}
}  // namespace

float BounceAnimation::Evaluate(float t, float peak) { return CurveFor(peak).Evaluate(t); }

void BounceAnimation::Play(engine::ui::RectTransform* target, std::weak_ptr<const void> life,
                           const BounceSettings* settings) {
    if (!target) return;
    // The caller's settings win, then the game data's, then the constants below.
    if (!settings && GameData::Data) settings = &GameData::Data->bounceSettings;
    const float duration = settings ? settings->duration : 0.3f;
    const float peak = settings ? settings->scale : 1.15f;
    auto& tweens = engine::tween::TweenManager::Instance();
    // The old bounce goes before the scale is reset, so two bounces never write to one target.
    tweens.Kill(KeyOf(target), false);
    target->localScale = {1, 1};
    tweens
        .To([] { return 0.0f; },
            [target, peak](float t) {
                float s = Evaluate(t, peak);
                target->localScale = {s, s};
            },
            1.0f, duration)
        .SetTarget(KeyOf(target))
        .SetLink(std::move(life))
        .OnComplete([target] { target->localScale = {1, 1}; });
}

void BounceAnimation::Stop(engine::ui::RectTransform* target) {
    if (!target) return;
    engine::tween::TweenManager::Instance().Kill(KeyOf(target), false);
    target->localScale = {1, 1};
}

bool BounceAnimation::IsPlaying(engine::ui::RectTransform* target) {
    return target && engine::tween::TweenManager::Instance().IsTweening(KeyOf(target));
}

}  // namespace game
