#pragma once
#include <array>
#include <optional>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"
#include "engine/ui/graphic.h"

namespace engine::ui {
class Image;
class RectTransform;
}  // namespace engine::ui

namespace game {

// The dim over the game while a tutorial step runs, with an optional rounded hole the player
// may tap through. Without a hole every tap on it is caught.
//
// The hole is a rectangle in the units of the canvas the mask sits on (origin top-left, y down).
// A tap at (x, y) goes through when x is in [x, x + w) and y in [y, y + h): on the left or top
// edge it goes through, on the right or bottom edge it is caught, so two holes side by side
// never both take the tap on the line they share.
class TutorialSpotlightMaskController : public engine::Component {
public:
    float cornerRadius = 24;
    float softness = 12;
    engine::Color dimColor{0, 0, 0, 0.75f};

    // Builds the mask node (stretched over its parent) with its drawing and its tap catchers.
    static TutorialSpotlightMaskController* Create(engine::Node* parent);

    // With no hole the whole screen is dimmed. The first Show after a Hide never animates; a
    // later one moves the hole's corners to the new ones over `duration` seconds (at once
    // when the duration is 0 or less, or when there was no hole before). A hole of no area is
    // refused with an error and the mask is hidden, so a missing target never locks the game.
    void Show(std::optional<engine::Rect> hole = std::nullopt, bool animate = true, float duration = 0.35f);
    void Hide();

    bool IsShown() const { return shown_; }
    // The hole as it is drawn now (moving while it morphs), or none.
    std::optional<engine::Rect> CurrentHole() const;
    // The hole Show asked for last, or none.
    std::optional<engine::Rect> TargetHole() const { return target_; }
    bool IsMorphing() const { return morphing_; }
    // Whether the mask takes a tap at this point (canvas units) rather than letting it through.
    bool CatchesTap(engine::Vec2 point) const;

    void LateUpdate() override;
    void OnDestroy() override;

private:
    void Apply();
    void PlaceCatchers();

    friend class SpotlightMaskGraphic;
    bool shown_ = false;
    std::optional<engine::Rect> target_;
    std::optional<engine::Rect> from_;
    float progress_ = 1;
    bool morphing_ = false;
    engine::tween::TweenHandle morph_;
    std::array<engine::ui::RectTransform*, 4> catchers_{};
};

// Draws the dim around the hole: four rectangles, the rounded corners of the hole and a soft
// rim just inside its edge. Takes no taps itself; the catchers next to it do.
class SpotlightMaskGraphic : public engine::ui::Graphic {
public:
    TutorialSpotlightMaskController* owner = nullptr;
    void Draw(engine::ui::DrawContext& ctx) override;
};

}  // namespace game
