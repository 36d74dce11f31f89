#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/town/character_data.h"

namespace engine::ui {
class CanvasGroup;
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// A character speaking to the player during a tutorial: the portrait in its rings and one
// message in a box beside it, on a strip across the tutorial layer. The tutorials move on with
// the game's own events, so the bubble lets taps through unless a caller asks to be told of one.
//
// The strip is anchored at the top centre of its parent and placed by its top edge: its anchored
// y (and a fixed offset) is how far its top lies below the parent's top, in the engine's y-down
// units.
class TutorialSpeechBubble : public engine::Component {
public:
    static constexpr float WIDTH = 1000;
    static constexpr float HEIGHT = 250;
    static constexpr float PORTRAIT_SIZE = 220;
    static constexpr float DEFAULT_GAP_BELOW = 90;
    static constexpr float SCREEN_MARGIN = 20;  // kept free between the strip and the screen's edges
    static constexpr float POP_DURATION = 0.3f;
    static constexpr float CHARACTER_POP_FROM = 0.5f;
    static constexpr float MESSAGE_POP_FROM = 0.65f;
    static constexpr float MESSAGE_POP_DELAY = 0.08f;
    static constexpr float REPEAT_POP_FROM = 0.75f;
    static constexpr float BACKGROUND_SHADE = 0.7f;
    static constexpr float GAP = 40;  // the point-placed line: between the point and the nearer edge

    // The bubble of the live tutorial layer; null when there is none.
    static inline TutorialSpeechBubble* instance = nullptr;

    // Builds the bubble node under parent and initialises it (hidden).
    static TutorialSpeechBubble* Create(engine::Node* parent);

    // Takes the current place as the default one and hides the bubble.
    void Init();

    // Shows the character's message. Placement: at fixedOffsetY when given (x stays the default);
    // else with its top gapBelow under the bottom edge of anchorBelow, kept inside the screen;
    // else at the default place. Shown again at the same place it only pops the message box.
    void Show(const CharacterData* character, EmotionType emotion, const std::string& text,
              engine::ui::RectTransform* anchorBelow = nullptr, float gapBelow = DEFAULT_GAP_BELOW,
              std::optional<float> fixedOffsetY = std::nullopt);
    // A line with a bare portrait near a point: below it, or above it when the point is in the
    // lower half, kept inside the screen. onContinue runs once, on the first tap of the bubble;
    // only then does the bubble take taps.
    void Show(const std::string& portraitEmoji, const std::string& line, engine::Vec2 nearPoint,
              std::function<void()> onContinue = nullptr);
    // Stops both pops and hides.
    void Hide();

    bool IsShown() const { return node()->activeSelf(); }
    const std::string& Line() const;
    void Continue();

    engine::Vec2 DefaultPosition() const { return defaultPosition_; }
    engine::ui::RectTransform* rect() const { return rect_; }
    engine::ui::RectTransform* characterPart() const { return characterPart_; }
    engine::ui::RectTransform* messageBox() const { return messageBox_; }
    engine::ui::Image* portrait() const { return portrait_; }
    engine::ui::Image* background() const { return background_; }
    engine::ui::Image* backRing() const { return backRing_; }
    engine::ui::Image* frontRing() const { return frontRing_; }

    void OnDestroy() override;

private:
    // Where the strip goes (its anchored position) for the given placement.
    engine::Vec2 PositionFor(engine::ui::RectTransform* anchorBelow, float gapBelow,
                             std::optional<float> fixedOffsetY) const;
    // Rings and box in the character's colours (neutral ones without a character).
    void StyleFrom(const CharacterData* character, const CharacterPortrait& picture);
    // Shows the strip at `position`; a repeat only pops the message box.
    void Present(engine::Vec2 position);
    void StopAnimations();
    void Pop(engine::ui::RectTransform* part, float from, float delay);

    engine::ui::RectTransform* rect_ = nullptr;
    engine::ui::CanvasGroup* group_ = nullptr;
    engine::ui::RectTransform* characterPart_ = nullptr;
    engine::ui::RectTransform* messageBox_ = nullptr;
    engine::ui::Image* backRing_ = nullptr;
    engine::ui::Image* frontRing_ = nullptr;
    engine::ui::Image* portrait_ = nullptr;
    engine::ui::Image* badge_ = nullptr;
    engine::ui::Image* background_ = nullptr;
    engine::ui::Text* text_ = nullptr;
    engine::ui::Text* hint_ = nullptr;
    engine::Vec2 defaultPosition_{0, 0};
    std::function<void()> onContinue_;
};

}  // namespace game
