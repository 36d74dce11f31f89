#include "engine/ui/event_system.h"

#include "engine/ui/graphic.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {
std::weak_ptr<const void> LifeOf(Component* c) { return c ? c->LifeToken() : std::weak_ptr<const void>(); }
}  // namespace

void EventSystem::OnEnable() {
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
            data_ = PointerEventData{};
            data_.position = data_.pressPosition = e.position;
            data_.hit = UISystem::Raycast(e.position, &data_.scale);
            Node* hitNode = data_.hit ? data_.hit->node() : nullptr;
            Node* downOwner = nullptr;
            auto* down = FindHandler<IPointerDownHandler>(hitNode, &downOwner);
            Node* clickOwner = nullptr;
            auto* click = FindHandler<IPointerClickHandler>(hitNode, &clickOwner);
            clickTarget_ = clickOwner;
            data_.pointerPress = downOwner ? downOwner : clickOwner;
            Node* dragOwner = nullptr;
            auto* drag = FindHandler<IDragHandler>(hitNode, &dragOwner);
            data_.pointerDrag = dragOwner;
            pressLife_ = LifeOf(down ? dynamic_cast<Component*>(down) : dynamic_cast<Component*>(click));
            dragLife_ = LifeOf(dynamic_cast<Component*>(drag));
            if (down) down->OnPointerDown(data_);
            break;
        }
        case InputEvent::Kind::PointerMove: {
            Vec2 prev = data_.position;
            data_.position = e.position;
            data_.delta = e.position - prev;
            if (!pressed_) break;
            if (data_.pointerDrag && dragLife_.expired()) data_.pointerDrag = nullptr;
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
            if (click && clickNow == clickTarget_ && !data_.dragging && !pressLife_.expired()) click->OnPointerClick(data_);
            if (data_.dragging && data_.pointerDrag && !dragLife_.expired())
                if (auto* end = FindHandler<IEndDragHandler>(data_.pointerDrag)) end->OnEndDrag(data_);
            data_.dragging = false;
            data_.pointerPress = data_.pointerDrag = nullptr;
            clickTarget_ = nullptr;
            break;
        }
        case InputEvent::Kind::Text:
        case InputEvent::Kind::Key: textInput.Invoke(e); break;
    }
}

}  // namespace engine::ui
