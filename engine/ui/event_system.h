#pragma once
#include <functional>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/ui/pointer.h"

namespace engine::ui {

class InputField;

// Routes pointer input to the widget under the pointer: down, up, click, begin-drag, drag and
// end-drag. A drag keeps going to the widget where it started. Wheel scrolls go to the scroll
// handler under the pointer. Input does nothing while no event system exists.
class EventSystem : public Component {
public:
    static EventSystem* current() { return current_; }
    float dragThreshold = 10;  // pixels

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    // Handles one input event now (the frame loop calls Update, which drains the queue).
    void Process(const InputEvent& e);
    bool IsPointerDown() const { return pressed_; }
    Vec2 PointerPosition() const { return data_.position; }

    // Text typed and keys pressed, for whatever has keyboard focus.
    static inline Event<const InputEvent&> textInput;

    // The input field being edited, or null. A press anywhere outside it takes the focus away.
    static InputField* focused() { return focused_; }

    // Nearest component up from `from` that implements Handler.
    template <class Handler> static Handler* FindHandler(Node* from, Node** owner = nullptr) {
        for (Node* n = from; n; n = n->parent()) {
            for (auto& c : n->components()) {
                if (c->IsDestroyed()) continue;
                if (auto* h = dynamic_cast<Handler*>(c.get())) {
                    if (owner) *owner = n;
                    return h;
                }
            }
        }
        return nullptr;
    }

private:
    friend class InputField;
    static inline InputField* focused_ = nullptr;
    static inline EventSystem* current_ = nullptr;
    PointerEventData data_;
    bool pressed_ = false;
    Node* clickTarget_ = nullptr;
    std::weak_ptr<const void> pressLife_, dragLife_;
};

}  // namespace engine::ui
