#pragma once
#include <functional>

namespace engine::ui {
class CanvasGroup;
class Image;
class RectTransform;
}  // namespace engine::ui

namespace game {

class UIPage;

// The gentle show and hide animations shared by the pages; on real time, so they play while
// game time is stopped.
namespace page_anim {
// Fades the group in while `panel` (may be null) grows from 96 % to full size.
void Show(UIPage* page, engine::ui::CanvasGroup* group, engine::ui::RectTransform* panel, float duration,
          std::function<void()> done);
// Fades the group out while `panel` shrinks a little.
void Hide(UIPage* page, engine::ui::CanvasGroup* group, engine::ui::RectTransform* panel, float duration,
          std::function<void()> done);
// A popup's panel slides up from `slide` units below its rest height while its dim background
// fades to `dimAlpha` (sine out); `done` runs when the fade ends.
void SlideIn(UIPage* page, engine::ui::RectTransform* panel, engine::ui::Image* background, float restY, float slide,
             float dimAlpha, float duration, std::function<void()> done);
// The panel slides back down and the background fades out (sine in).
void SlideOut(UIPage* page, engine::ui::RectTransform* panel, engine::ui::Image* background, float restY, float slide,
              float duration, std::function<void()> done);
}  // namespace page_anim

}  // namespace game
