#pragma once
#include <functional>
#include <string>

#include "engine/core/node.h"
#include "engine/core/types.h"

namespace engine::ui {
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// A character speaking to the player during a tutorial: a portrait and one line of text in a
// bubble near a point, continued by a tap on the bubble.
class TutorialSpeechBubble : public engine::Component {
public:
    static constexpr float WIDTH = 860;
    static constexpr float HEIGHT = 260;
    static constexpr float GAP = 40;  // between the point and the bubble's nearer edge

    // Builds the bubble node under parent, hidden.
    static TutorialSpeechBubble* Create(engine::Node* parent);

    // Shows the line below the point, or above it when the point is in the lower half of the
    // canvas, kept inside the canvas. onContinue runs once, on the first tap of the bubble.
    void Show(const std::string& portraitEmoji, const std::string& line, engine::Vec2 nearPoint,
              std::function<void()> onContinue = nullptr);
    void Hide();

    bool IsShown() const { return node()->activeSelf(); }
    const std::string& Line() const;
    void Continue();

private:
    engine::ui::RectTransform* rect_ = nullptr;
    engine::ui::Image* portrait_ = nullptr;
    engine::ui::Text* text_ = nullptr;
    std::function<void()> onContinue_;
};

}  // namespace game
