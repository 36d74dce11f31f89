#pragma once
#include <optional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"
#include "engine/ui/graphic.h"

namespace engine::ui {
class RectTransform;
}

namespace game {

// The pointing hand of the tutorials and the little state player that moves it. Each state is
// one tween on the hand's picture, relative to the point it points at: "Idle" holds still,
// "Show" pops in, "Click" taps, "Swipe Up", "Swipe Left Up" and "Swipe Down" slide away from the
// point and start over, "Drag Start" presses; the "Drag" flag keeps it pressed while it moves.
class TutorialPointer : public engine::Component {
public:
    static constexpr const char* IDLE = "Idle";
    static constexpr const char* SHOW = "Show";
    static constexpr const char* CLICK = "Click";
    static constexpr const char* SWIPE_UP = "Swipe Up";
    static constexpr const char* SWIPE_LEFT_UP = "Swipe Left Up";
    static constexpr const char* SWIPE_DOWN = "Swipe Down";
    static constexpr const char* DRAG_START = "Drag Start";
    static constexpr const char* DRAG = "Drag";
    // Canvas units at the reference screen: a sixth of its width.
    static constexpr float HAND_SIZE = 180;

    // Builds the pointer node under parent, hidden.
    static TutorialPointer* Create(engine::Node* parent);

    // Enters a state; an unknown name is reported and leaves the hand still.
    void Play(const std::string& state);
    void SetDrag(bool drag);
    // Moves the point the hand points at (canvas units of its parent).
    void SetTarget(engine::Vec2 point);
    void Hide();

    const std::string& State() const { return state_; }
    bool Drag() const { return drag_; }
    engine::Vec2 Target() const { return target_; }
    // The picture's offset from the target, as the running state has moved it.
    engine::Vec2 HandOffset() const;
    bool IsShown() const { return node()->activeSelf(); }

    // Raised on every state entered, for whatever follows the hand (automation, tests).
    engine::Event<const std::string&> stateEntered;

    void OnDestroy() override;

private:
    void KillTweens();
    engine::ui::RectTransform* hand_ = nullptr;
    std::string state_;
    bool drag_ = false;
    engine::Vec2 target_{0, 0};
};

// The hand itself: the pointing-hand emoji when the emoji font is there, else a drawn finger,
// both over a soft shadow. The fingertip sits at the top of the box, a little left of centre.
class TutorialHandGraphic : public engine::ui::Graphic {
public:
    void Draw(engine::ui::DrawContext& ctx) override;
    // Whether the emoji face can be found on this machine (looked up once).
    static bool EmojiAvailable();
    // Draws the emoji or the drawn finger whatever the fonts say (tests look at both); unset
    // follows the fonts.
    static inline std::optional<bool> useEmoji;
};

}  // namespace game
