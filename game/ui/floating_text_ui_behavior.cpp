/*
 * Plays one pop-up text by tweens: an earlier run is stopped, the text is set, then the scale, the
 * move and the delayed fade run side by side.
 */
#include "game/ui/floating_text_ui_behavior.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"
#include "game/ui/floating_text_label.h"

namespace game {

using engine::Vec2;

void FloatingTextUIBehavior::ScaleIn(float scaleMultiplier) { ScaleInFromZero(scaleMultiplier, scaleTime, scaleCurve); }

void FloatingTextUIBehavior::Activate(const std::string& s, float scaleMultiplier, engine::Color color) {
    KillTweens();
    reported_ = false;
    ApplyText(s, color, true);
    auto* rt = Rect();
    if (!rt) {
        // No move will start whose end could hide the text, so completion is reported at once.
        ReportCompleted();
        return;
    }
    ScaleIn(scaleMultiplier);
    auto& tweens = engine::tween::TweenManager::Instance();
    auto life = LifeToken();
    // By default the fade is through at 0.6 + 0.45 = 1.05 s, just before this move ends at 1.1 s
    // and hides the text.
    tweens.To([rt] { return rt->anchoredPosition; }, [rt](Vec2 v) { rt->anchoredPosition = v; }, offset, time)
        .SetRelative()
        .SetEase(easing)
        .SetUnscaled()
        .SetTarget(this)
        .SetLink(life)
        .OnComplete([this] { Hide(); });
    if (text) {
        FloatingTextLabel* label = text;
        tweens.To([label] { return label->color.a; }, [label](float a) { label->color.a = a; }, 0.0f, fadeTime)
            .SetDelay(fadeDelay)
            .SetUnscaled()
            .SetTarget(this)
            .SetLink(life);
    }
}

}  // namespace game
