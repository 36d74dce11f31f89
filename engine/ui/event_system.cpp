/*
 * Drains the input queue and turns each event into handler calls on the nodes under the pointer. A
 * press picks the press, click and drag targets and stores them; later moves and the release work
 * from those stored targets until the release clears them. Life tokens are kept beside the raw
 * node pointers, because a callback or other code may destroy a widget in mid-gesture.
 */
#include "engine/ui/event_system.h"

#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {
std::weak_ptr<const void> LifeOf(Component* c) { return c ? c->LifeToken() : std::weak_ptr<const void>(); }

bool IsUnder(const Node* n, const Node* ancestor) {
    for (; n; n = n->parent())
        if (n == ancestor) return true;
    return false;
}
}  // namespace

void EventSystem::OnEnable() {
    // The first system enabled stays current; a later one doesn't displace it, and its Update
    // leaves the queue alone.
    if (!current_) current_ = this;
}

void EventSystem::OnDisable() {
    if (current_ == this) current_ = nullptr;
}

void EventSystem::Update() {
    if (current_ != this) return;
    InputEvent e;
    while (InputQueue::Pop(e)) Process(e);
}

void EventSystem::Process(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Kind::PointerDown: {
            pressed_ = true;
            // Starts from a clean record, so no drag state or target survives from an earlier
            // gesture.
            data_ = PointerEventData{};
            data_.position = data_.pressPosition = e.position;
            data_.hit = UISystem::Raycast(e.position, &data_.scale);
            Node* hitNode = data_.hit ? data_.hit->node() : nullptr;
            if (focused_ && !IsUnder(hitNode, focused_->node())) focused_->Blur();
            Node* downOwner = nullptr;
            auto* down = FindHandler<IPointerDownHandler>(hitNode, &downOwner);
            Node* clickOwner = nullptr;
            auto* click = FindHandler<IPointerClickHandler>(hitNode, &clickOwner);
            clickTarget_ = clickOwner;
            data_.pointerPress = downOwner ? downOwner : clickOwner;
            Node* dragOwner = nullptr;
            auto* drag = FindHandler<IDragHandler>(hitNode, &dragOwner);
            data_.pointerDrag = dragOwner;
            // The token follows the down handler, or the click handler when there is none. With
            // neither it is empty, which reads as expired and so blocks the release calls.
            pressLife_ = LifeOf(down ? dynamic_cast<Component*>(down) : dynamic_cast<Component*>(click));
            dragLife_ = LifeOf(dynamic_cast<Component*>(drag));
            if (down) down->OnPointerDown(data_);
            break;
        }
        case InputEvent::Kind::PointerMove: {
            Vec2 prev = data_.position;
            data_.position = e.position;
            data_.delta = e.position - prev;
            // Position and delta are updated even without a press, which keeps PointerPosition
            // current while hovering.
            if (!pressed_) break;
            if (data_.pointerDrag && dragLife_.expired()) data_.pointerDrag = nullptr;
            // Measured from the press point, not the last move: with a threshold of 10, going from
            // (100, 100) to (106, 108) is exactly 10 and starts the drag. The same event then also
            // delivers the first OnDrag.
            if (!data_.dragging && data_.pointerDrag && (e.position - data_.pressPosition).Length() >= dragThreshold) {
                data_.dragging = true;
                if (auto* b = FindHandler<IBeginDragHandler>(data_.pointerDrag)) b->OnBeginDrag(data_);
            }
            if (data_.dragging && data_.pointerDrag) {
                data_.hit = UISystem::Raycast(e.position, nullptr);
                if (auto* d = FindHandler<IDragHandler>(data_.pointerDrag)) d->OnDrag(data_);
            }
            break;
        }
        case InputEvent::Kind::PointerUp: {
            if (!pressed_) break;
            pressed_ = false;
            data_.delta = e.position - data_.position;
            data_.position = e.position;
            data_.hit = UISystem::Raycast(e.position, nullptr);
            Node* hitNode = data_.hit ? data_.hit->node() : nullptr;
            bool pressAlive = data_.pointerPress && !pressLife_.expired();
            if (pressAlive)
                if (auto* up = FindHandler<IPointerUpHandler>(data_.pointerPress)) up->OnPointerUp(data_);
            Node* clickNow = nullptr;
            auto* click = FindHandler<IPointerClickHandler>(hitNode, &clickNow);
            // A click needs the release to resolve to the same owner node as the press, with no
            // drag begun. The token is tested again here because OnPointerUp has just run and may
            // have destroyed the widget.
            if (click && clickNow == clickTarget_ && !data_.dragging && !pressLife_.expired()) click->OnPointerClick(data_);
            if (data_.dragging && data_.pointerDrag && !dragLife_.expired())
                if (auto* end = FindHandler<IEndDragHandler>(data_.pointerDrag)) end->OnEndDrag(data_);
            // Cleared only after the callbacks, so that they can still see whether the gesture was
            // a drag.
            data_.dragging = false;
            data_.pointerPress = data_.pointerDrag = nullptr;
            clickTarget_ = nullptr;
            break;
        }
        case InputEvent::Kind::Text:
        case InputEvent::Kind::Key: textInput.Invoke(e); break;
        case InputEvent::Kind::Scroll: {
            // A separate record keeps a wheel turn from disturbing a press or drag in progress.
            PointerEventData wheel;
            wheel.position = wheel.pressPosition = e.position;
            wheel.scrollDelta = e.delta;
            wheel.hit = UISystem::Raycast(e.position, &wheel.scale);
            if (auto* h = FindHandler<IScrollHandler>(wheel.hit ? wheel.hit->node() : nullptr)) h->OnScroll(wheel);
            break;
        }
    }
}

}  // namespace engine::ui
