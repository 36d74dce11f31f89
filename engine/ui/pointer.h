#pragma once
#include <deque>
#include <string>

#include "engine/core/types.h"

namespace engine {
class Node;
}

namespace engine::ui {

class Graphic;

// What a pointer handler is told.
struct PointerEventData {
    Vec2 position;        // screen pixels
    Vec2 pressPosition;
    Vec2 delta;
    bool dragging = false;
    Node* pointerPress = nullptr;    // the node that got the press
    Node* pointerDrag = nullptr;     // the node that receives the drag
    Graphic* hit = nullptr;          // what lies under the pointer now
    float scale = 1;                 // pixels per canvas unit of the pressed canvas
    Vec2 scrollDelta;                // wheel notches: +y away from the user (towards the top), +x right
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
    // Whether a click would do anything now (shown to automation as "interactable").
    virtual bool IsInteractable() const { return true; }
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
class IScrollHandler {
public:
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(PointerEventData& e) = 0;
};

// Raw input from the platform layer (window events or the automation driver), consumed by the
// event system once per frame.
struct InputEvent {
    enum class Kind { PointerDown, PointerMove, PointerUp, Text, Key, Scroll } kind;
    Vec2 position;       // pixels
    std::string text;    // Text: UTF-8 typed; Key: a key name ("Backspace", "Return", ...)
    Vec2 delta;          // Scroll: wheel notches, +y away from the user (towards the top), +x right
};

class InputQueue {
public:
    static void Push(InputEvent e) { queue_.push_back(std::move(e)); }
    static bool Pop(InputEvent& out) {
        if (queue_.empty()) return false;
        out = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    static void Clear() { queue_.clear(); }
    static bool Empty() { return queue_.empty(); }

private:
    static inline std::deque<InputEvent> queue_;
};

}  // namespace engine::ui
