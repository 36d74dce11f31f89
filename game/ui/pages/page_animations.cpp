#include "game/ui/pages/page_animations.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "game/ui/ui_page.h"

namespace game::page_anim {

using engine::tween::Ease;
using engine::tween::TweenManager;

namespace {
void Animate(UIPage* page, engine::ui::CanvasGroup* group, engine::ui::RectTransform* panel, float toAlpha,
             float toScale, float duration, Ease ease, std::function<void()> done) {
    auto& tweens = TweenManager::Instance();
    tweens.Kill(group);
    auto life = page->LifeToken();
    tweens.To([group] { return group->alpha; }, [group](float a) { group->alpha = a; }, toAlpha, duration)
        .SetEase(ease)
        .SetUnscaled()
        .SetTarget(group)
        .SetLink(life)
        .OnComplete(std::move(done));
    if (!panel) return;
    tweens.Kill(panel);
    tweens.To([panel] { return panel->localScale.x; }, [panel](float s) { panel->localScale = {s, s}; }, toScale,
              duration)
        .SetEase(ease)
        .SetUnscaled()
        .SetTarget(panel)
        .SetLink(life);
}
}  // namespace

void Show(UIPage* page, engine::ui::CanvasGroup* group, engine::ui::RectTransform* panel, float duration,
          std::function<void()> done) {
    group->alpha = 0;
    if (panel) panel->localScale = {0.96f, 0.96f};
    Animate(page, group, panel, 1, 1, duration, Ease::OutCubic, std::move(done));
}

void Hide(UIPage* page, engine::ui::CanvasGroup* group, engine::ui::RectTransform* panel, float duration,
          std::function<void()> done) {
    Animate(page, group, panel, 0, 0.96f, duration, Ease::InCubic, std::move(done));
}

}  // namespace game::page_anim
