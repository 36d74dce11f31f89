#pragma once
#include <functional>
#include <memory>

namespace engine::ui {
class RectTransform;
}

namespace game {

// How a card comes into the strip and leaves it: it grows out of nothing while its slot widens,
// and shrinks away while the slot closes, so the neighbours slide over instead of jumping.
class TaskCardAnimation {
public:
    static constexpr float EnterDuration = 0.3f;
    static constexpr float ExitDuration = 0.2f;

    // Scale 0 to 1 (BackOut); when `layoutWidth` is given its width goes 0 to `targetWidth`.
    static void Enter(engine::ui::RectTransform* transform, engine::ui::RectTransform* layoutWidth, float targetWidth,
                      std::weak_ptr<const void> life);
    // Scale and width to 0 (CubicIn), then `onComplete` (also when the card is gone by then, so
    // that whoever waits for the end is not left hanging).
    static void Exit(engine::ui::RectTransform* transform, engine::ui::RectTransform* layoutWidth,
                     std::function<void()> onComplete, std::weak_ptr<const void> life);
};

}  // namespace game
