#pragma once
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/ui/pointer.h"

namespace engine::ui {

class RectTransform;

// Moves a content rectangle inside a viewport by dragging and by the mouse wheel. The content
// should be a child of the viewport (which clips it with a RectMask). A drag past the ends
// stretches like rubber and springs back when let go (Elastic), stops at the end (Clamped) or
// goes anywhere (Unrestricted); a released drag keeps moving and slows down (inertia). The
// movement runs on unscaled time, so a paused game still scrolls.
class ScrollRect : public Component,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    RectTransform* content = nullptr;
    RectTransform* viewport = nullptr;  // null: this node's own rectangle
    bool horizontal = false;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;          // seconds the spring back takes, roughly
    bool inertia = true;
    float decelerationRate = 0.135f;  // share of the speed kept after a second
    float scrollSensitivity = 80;     // canvas units per wheel notch
    // The normalized position, whenever the content moves or changes size.
    Event<Vec2> onValueChanged;

    // 0..1 along each axis: x 0 = left end shown, 1 = right end; y 1 = top shown, 0 = bottom.
    // Meaningful once the viewport has been laid out (after the first frame). Setting clamps to
    // 0..1 and stops any movement along that axis.
    Vec2 normalizedPosition() const { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }
    void SetNormalizedPosition(Vec2 p);
    float horizontalNormalizedPosition() const;
    float verticalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float value);
    void SetVerticalNormalizedPosition(float value);

    Vec2 velocity() const { return velocity_; }  // content units per second
    void StopMovement() { velocity_ = {0, 0}; }
    bool IsDragging() const { return dragging_; }

    void OnDisable() override;
    void LateUpdate() override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;

private:
    // Rectangles in the content's parent space: its own units, origin at its top-left.
    struct Bounds {
        Vec2 min, max;
        Vec2 Size() const { return max - min; }
    };
    bool Active() const;
    RectTransform* View() const;
    Bounds ViewBounds() const;
    Bounds ContentBounds(Vec2 shift = {0, 0}) const;
    Vec2 CalculateOffset(Vec2 shift) const;
    Vec2 ParentScale() const;
    Vec2 PointerLocal(const PointerEventData& e) const;
    void SetContentPosition(Vec2 p);
    void SetNormalized(int axis, float value);

    bool dragging_ = false;
    Vec2 velocity_{0, 0};
    Vec2 pointerStart_{0, 0};
    Vec2 contentStart_{0, 0};
    bool havePrev_ = false;
    Vec2 prevPosition_{0, 0};
    Bounds prevContent_, prevView_;
};

// A scroll view: a panel with a masked "Viewport" child and a "Content" child inside it that
// stacks its children (a vertical list by default, a row when horizontal) and grows to fit them.
// The children are stretched across the list and keep their own length along it (sizeDelta).
ScrollRect* CreateScrollView(std::string name, Node* parent, bool vertical = true, Color background = {1, 1, 1, 0});

}  // namespace engine::ui
