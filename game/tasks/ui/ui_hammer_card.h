#pragma once
#include <functional>

#include "engine/tween/tween_handle.h"
#include "game/tasks/ui/task_card_view.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// Shown while a building of the current zone can be rebuilt; a tap leads to the town's list.
class UIHammerCard : public UITaskCard {
public:
    static constexpr float Width = 230;
    static constexpr float BounceMin = 0.9f;
    static constexpr float BounceMax = 1.1f;
    static constexpr float BounceDuration = 0.5f;
    static constexpr float BounceDelay = 0.3f;
    static constexpr const char* TEXT = "Build!";

    // The card node is "Hammer Card"; the whole card is its button.
    static UIHammerCard* Create(engine::Node* parent);

    engine::ui::Button* button = nullptr;
    engine::ui::Image* icon = nullptr;
    engine::ui::Text* label = nullptr;
    std::function<void()> onClick;

    std::string Kind() const override { return "hammer"; }
    bool Ready() const override { return true; }
    float PreferredWidth() const override { return Width; }
    // Stops an old bounce, grows in, then bounces the icon until the card leaves.
    void PlayEnter() override;
    void PlayExit(std::function<void()> onComplete) override;
    bool IsBouncing() const { return bounce_.IsActive(); }

private:
    void StopBounce();
    engine::tween::TweenHandle bounce_;
    engine::tween::TweenHandle bounceStart_;
};

}  // namespace game
