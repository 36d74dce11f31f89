/*
 * Moves pages in and out, either by a fade with a slight scale or by a slide over a dimming
 * background. Show and SlideIn first set a starting pose, while Hide and SlideOut start from the
 * current one, so an interrupted entry turns back without a jump. Each pair shares a helper that
 * drops earlier tweens on the same targets, ties the new ones to the page's life and hangs the
 * completion callback on the alpha tween.
 */
#include "game/ui/pages/page_animations.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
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
    // The panel is optional. The fade is already running and carries the callback, so a page
    // without a panel still completes.
    if (!panel) return;
    tweens.Kill(panel);
    // Reads x and writes both axes, so a panel with unequal scales becomes uniform at the first
    // step.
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

namespace {
void Slide(UIPage* page, engine::ui::RectTransform* panel, engine::ui::Image* bg, float toY, float toAlpha,
           float duration, Ease ease, std::function<void()> done) {
    auto& tweens = TweenManager::Instance();
    tweens.Kill(panel);
    tweens.Kill(bg);
    auto life = page->LifeToken();
    // The target repeats the x of this moment, so the panel moves vertically; a change to x made
    // during the slide would be overwritten.
    tweens.To([panel] { return panel->anchoredPosition; }, [panel](engine::Vec2 p) { panel->anchoredPosition = p; },
              engine::Vec2{panel->anchoredPosition.x, toY}, duration)
        .SetEase(ease)
        .SetUnscaled()
        .SetTarget(panel)
        .SetLink(life);
    tweens.To([bg] { return bg->color.a; }, [bg](float a) { bg->color.a = a; }, toAlpha, duration)
        .SetUnscaled()
        .SetTarget(bg)
        .SetLink(life)
        .OnComplete(std::move(done));
}
}  // namespace

void SlideIn(UIPage* page, engine::ui::RectTransform* panel, engine::ui::Image* background, float restY, float slide,
             float dimAlpha, float duration, std::function<void()> done) {
    // With y pointing down, a positive slide enters from below: restY 0 and slide 600 go from 600
    // to 0, and SlideOut returns to 600.
    panel->anchoredPosition.y = restY + slide;
    background->color.a = 0;
    Slide(page, panel, background, restY, dimAlpha, duration, Ease::OutSine, std::move(done));
}

void SlideOut(UIPage* page, engine::ui::RectTransform* panel, engine::ui::Image* background, float restY, float slide,
              float duration, std::function<void()> done) {
    Slide(page, panel, background, restY + slide, 0, duration, Ease::InSine, std::move(done));
}

}  // namespace game::page_anim
