#include "game/tasks/ui/task_card_animation.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/rect_transform.h"

namespace game {

using engine::tween::Ease;
using engine::tween::TweenManager;
using engine::ui::RectTransform;

namespace {
// Width tweens are keyed on the size field, so that they can be stopped apart from the scale.
const void* WidthKey(RectTransform* rt) { return &rt->sizeDelta; }
}  // namespace

void TaskCardAnimation::Enter(RectTransform* transform, RectTransform* layoutWidth, float targetWidth,
                              std::weak_ptr<const void> life) {
    auto& tweens = TweenManager::Instance();
    if (transform) {
        tweens.Kill(transform);
        transform->localScale = {0, 0};
        tweens.To([transform] { return transform->localScale.x; },
                  [transform](float s) { transform->localScale = {s, s}; }, 1.0f, EnterDuration)
            .SetEase(Ease::OutBack)
            .SetTarget(transform)
            .SetLink(life);
    }
    if (layoutWidth) {
        tweens.Kill(WidthKey(layoutWidth));
        layoutWidth->sizeDelta.x = 0;
        tweens.To([layoutWidth] { return layoutWidth->sizeDelta.x; },
                  [layoutWidth](float w) { layoutWidth->sizeDelta.x = w; }, targetWidth, EnterDuration)
            .SetEase(Ease::OutBack)
            .SetTarget(WidthKey(layoutWidth))
            .SetLink(life);
    }
}

void TaskCardAnimation::Exit(RectTransform* transform, RectTransform* layoutWidth, std::function<void()> onComplete,
                             std::weak_ptr<const void> life) {
    auto& tweens = TweenManager::Instance();
    if (layoutWidth) {
        tweens.Kill(WidthKey(layoutWidth));
        tweens.To([layoutWidth] { return layoutWidth->sizeDelta.x; },
                  [layoutWidth](float w) { layoutWidth->sizeDelta.x = w; }, 0.0f, ExitDuration)
            .SetEase(Ease::InCubic)
            .SetTarget(WidthKey(layoutWidth))
            .SetLink(life);
    }
    if (!transform) {
        if (onComplete) onComplete();
        return;
    }
    tweens.Kill(transform);
    // A delayed call without link carries the completion, so it runs even if the card is
    // destroyed meanwhile; the scale tween itself dies with the card.
    tweens.To([transform] { return transform->localScale.x; }, [transform](float s) { transform->localScale = {s, s}; },
              0.0f, ExitDuration)
        .SetEase(Ease::InCubic)
        .SetTarget(transform)
        .SetLink(life);
    tweens.DelayedCall(ExitDuration, [done = std::move(onComplete)] {
        if (done) done();
    });
}

}  // namespace game
