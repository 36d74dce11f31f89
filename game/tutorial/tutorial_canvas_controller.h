#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"
#include "game/core/ref.h"

namespace engine::ui {
class Canvas;
class CanvasGroup;
class RectTransform;
}  // namespace engine::ui

namespace game {

class TutorialPointer;
class TutorialSpeechBubble;
class TutorialSpotlightMaskController;
class UIPage;

// A corner, edge middle or centre of a parent rectangle, row by row from the top-left.
enum class UIAnchorCorner {
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    BottomLeft = 6,
    BottomCenter = 7,
    BottomRight = 8,
};

// The tutorial layer: a canvas over the interface with the dim (and its spotlight hole), the
// elements a step lifts above the dim so that only they can be tapped, a character's speech
// bubble and the pointing hand.
// Positions ("world" points) are in the units of this layer's canvas, which are those of the
// interface when the layer sits under the interface root.
class TutorialCanvasController : public engine::Component {
public:
    static constexpr int DEFAULT_SORTING_ORDER = 200;  // above every page, below the floating texts
    static constexpr float FADE_DURATION = 0.3f;
    static constexpr const char* DUMMY_NAME = "[TUTORIAL DUMMY]";
    // The drag loop: press at the start, move, let go, rest, again.
    static constexpr float DRAG_PRESS_SECONDS = 1.0f / 3.0f;
    static constexpr float DRAG_RELEASE_SECONDS = 1.0f / 3.0f;
    static constexpr float DRAG_REST_SECONDS = 0.5f;

    // Builds the layer under parent (an interface canvas node: the layer then draws on its own
    // order in that canvas's units), or as a root canvas of its own when parent is null.
    static TutorialCanvasController* Create(engine::Node* parent);

    engine::ui::Canvas* canvas = nullptr;
    TutorialSpotlightMaskController* spotlight = nullptr;  // the dim layer
    engine::ui::CanvasGroup* dimGroup = nullptr;           // its opacity
    engine::Node* liftedRoot = nullptr;
    TutorialSpeechBubble* speechBubble = nullptr;
    TutorialPointer* pointer = nullptr;

    // Puts the layer in its resting state: nothing lifted, dim and hand hidden, switched off.
    void Init();

    // Moves an element above the dim, where it stays at the same place on screen. With
    // createDummy an empty stand-in keeps its place in the old parent, so the layout there
    // keeps its gap; with fadeImage the dim fades in when it is not shown yet.
    void ActivateTutorialCanvas(engine::ui::RectTransform* element, bool createDummy = true, bool fadeImage = true);
    // Puts every lifted element back exactly as it was, hides the dim and the hand, switches the
    // layer off and puts it back on top of the draw order. Nothing to do the second time.
    void ResetTutorialCanvas();
    // Draws the layer right above that page (and so below what is above the page).
    void SetSiblingAbovePage(UIPage* page);
    // Anchors and pivots a rectangle at a corner of its parent, at an offset from it.
    static void AlignToCorner(engine::ui::RectTransform* rect, UIAnchorCorner corner, engine::Vec2 anchoredPosition);

    // A character's line in the bubble near a point; onContinue runs when the player taps it.
    void ShowSpeech(const std::string& portraitEmoji, const std::string& line, engine::Vec2 nearPoint,
                    std::function<void()> onContinue = nullptr);

    void ActivatePointer(engine::Vec2 worldPosition, const std::string& animation);
    void RepositionPointer(engine::Vec2 worldPosition);
    // Shows the hand dragging from a to b, over and over, until stopped or reset.
    void ActivateDragLoopPointer(engine::Vec2 a, engine::Vec2 b, float segmentDuration = 0.8f);
    void StopDragLoopPointer();
    void ResetPointer();

    // An element's rectangle and centre in this layer's units (none for a missing element).
    std::optional<engine::Rect> RectOf(const engine::ui::RectTransform* element) const;
    std::optional<engine::Vec2> PointOf(const engine::ui::RectTransform* element) const;

    bool IsLayerEnabled() const;
    // Switches the layer on without lifting anything (a spotlight over cells, a bubble).
    void EnableLayer();
    bool IsDragLooping() const { return dragLoop_.running; }
    // Where the running drag loop starts and ends (layer units).
    std::pair<engine::Vec2, engine::Vec2> DragLoopEnds() const { return {dragLoop_.a, dragLoop_.b}; }
    // The lifted elements that still live, in the order they were lifted.
    std::vector<engine::ui::RectTransform*> LiftedElements() const;

    void Update() override;
    void OnDestroy() override;

private:
    // Where an element sits in its parent: what a lift records, the stand-in copies and a reset
    // puts back.
    struct Placement {
        engine::Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta, localScale;
        float localRotation = 0;
        static Placement Of(const engine::ui::RectTransform& rect);
        void ApplyTo(engine::ui::RectTransform& rect) const;
    };
    struct Lifted {
        Ref<engine::ui::RectTransform> element;
        Ref<engine::ui::RectTransform> oldParent;
        Ref<engine::ui::RectTransform> dummy;
        Placement placement;
        int siblingIndex = 0;
        uint64_t id = 0;
    };
    struct DragLoop {
        bool running = false;
        engine::Vec2 a, b;
        float segment = 0.8f;
        float clock = 0;  // seconds into the current round
        int phase = 0;    // 0 pressed at a, 1 moving, 2 let go, 3 resting
    };

    // Sets the element's placement under the lifted root so that it covers `pixels`.
    void PlaceAt(engine::ui::RectTransform* element, const engine::Rect& pixels, engine::Vec2 worldScale) const;
    engine::Routine PlaceAfterLayout(uint64_t id);
    void EnterDragPhase(int phase);
    float PhaseLength(int phase) const;

    std::vector<Lifted> lifted_;
    uint64_t nextId_ = 1;
    engine::tween::TweenHandle fade_;
    DragLoop dragLoop_;
};

}  // namespace game
