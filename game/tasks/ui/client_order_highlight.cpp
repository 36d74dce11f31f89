/*
 * Outlines the board cells whose object matches an item of an active order, and bounces the
 * objects bound to orders. Refresh compares what should be shown with what is shown and changes
 * the difference; it runs on changes to the task list and the board, while an order's own progress
 * redoes only the bounce. The subscriptions last from OnEnable to OnDisable. Frames taken off a
 * cell go to pool_ and are reused before new ones are built.
 */
#include "game/tasks/ui/client_order_highlight.h"

#include <algorithm>

#include "engine/tween/tween_manager.h"
#include "engine/ui/widgets.h"
#include "game/merge/field/merge_field_object.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/task_controller.h"

namespace game {

using namespace engine::ui;

namespace {
// The outline carries the frame's alpha; the fill keeps its own share of it.
constexpr float kFillAlpha = 0.3f;
// At a = 0.5 the outline gets 0.5 and the fill 0.15.
void SetAlpha(Image* frame, float a) {
    frame->outlineColor.a = a;
    frame->color.a = kFillAlpha * a;
}
}  // namespace

void ClientOrderHighlightController::RefreshLive() {
    if (Instance) Instance->Refresh();
}

void ClientOrderHighlightController::Awake() { Instance = this; }

void ClientOrderHighlightController::OnEnable() {
    // The callbacks hold a checked reference instead of `this`, so one that runs after the
    // component is gone does nothing.
    auto self = Ref<ClientOrderHighlightController>(this);
    tasksChanged_ = TaskController::OnTasksChanged.Subscribe([self] {
        if (auto* c = self.get()) {
            // A changed list means other orders to follow, so the subscriptions are renewed before
            // the redraw.
            c->ListenToOrders();
            c->Refresh();
        }
    });
    fieldChanged_ = MergeGrid::OnFieldChanged.Subscribe([self] {
        if (auto* c = self.get()) c->Refresh();
    });
    objectsShown_ = MergeGrid::OnObjectsShownChanged.Subscribe([self] {
        if (auto* c = self.get()) c->Refresh();
    });
    ListenToOrders();
    // Catches up on what changed while nothing was subscribed.
    Refresh();
}

void ClientOrderHighlightController::OnDisable() {
    TaskController::OnTasksChanged.Unsubscribe(tasksChanged_);
    MergeGrid::OnFieldChanged.Unsubscribe(fieldChanged_);
    MergeGrid::OnObjectsShownChanged.Unsubscribe(objectsShown_);
    tasksChanged_ = fieldChanged_ = objectsShown_ = {};
    StopListeningToOrders();
}

void ClientOrderHighlightController::OnDestroy() {
    if (Instance == this) Instance = nullptr;
    // The bounce is a state of the board objects, which can outlive this component and would go on
    // bouncing.
    for (auto& ref : bouncing_)
        if (auto* o = ref.get()) o->SetTaskBounce(false);
    bouncing_.clear();
}

// A binding can change after the board's change was announced to this controller (the orders
// rebind in their own listener), so every order's progress is followed too.
void ClientOrderHighlightController::ListenToOrders() {
    // Dropped first, so that no order is followed twice.
    StopListeningToOrders();
    if (!TaskController::Instance) return;
    auto self = Ref<ClientOrderHighlightController>(this);
    for (const auto& task : TaskController::Instance->ActiveTasks()) {
        if (!task) continue;
        engine::Subscription token = task->OnProgressChanged.Subscribe([self] {
            if (auto* c = self.get()) c->RefreshBounce();
        });
        orders_.emplace_back(task, token);
    }
}

void ClientOrderHighlightController::StopListeningToOrders() {
    // An order that no longer exists took its event with it, so there is nothing to unsubscribe
    // from.
    for (auto& [task, token] : orders_)
        if (auto t = task.lock()) t->OnProgressChanged.Unsubscribe(token);
    orders_.clear();
}

void ClientOrderHighlightController::Refresh() {
    RefreshFrames();
    RefreshBounce();
}

void ClientOrderHighlightController::RefreshFrames() {
    MergeController* merge = MergeController::Instance;
    MergeGrid* grid = merge ? merge->grid : nullptr;
    TaskController* tasks = TaskController::Instance;
    if (!grid || !tasks) return;

    // Holds type and grade pairs, whether or not the item is already bound: every matching object
    // is framed, not just the one an order has taken.
    required_.clear();
    for (const auto& task : tasks->ActiveTasks())
        if (auto* order = dynamic_cast<const ClientOrderTask*>(task.get()))
            for (const auto& item : order->Items()) required_.emplace(item.typeId, item.grade);

    auto wanted = [this](const MergeFieldObject* o) {
        return o && !o->IsHalfLocked && required_.count({o->TypeId, o->Grade}) > 0;
    };
    // Frames no longer wanted go first. An entry whose image was destroyed is dropped too, so the
    // cell can get a new frame below.
    for (auto it = frames_.begin(); it != frames_.end();) {
        const MergeCell* cell = grid->GetCell(it->first);
        if (cell && wanted(cell->Occupant) && it->second.image) {
            ++it;
            continue;
        }
        Release(it->second);
        it = frames_.erase(it);
    }
    // Comes after the loop above, so the last order's frames are still taken down.
    if (required_.empty()) return;

    auto& tweens = engine::tween::TweenManager::Instance();
    for (int32_t y = 0; y < grid->Height; ++y)
        for (int32_t x = 0; x < grid->Width; ++x) {
            const GridPosition p{x, y};
            // An existing frame is left alone, which lets its fade run on instead of starting
            // over.
            if (frames_.count(p)) continue;
            const MergeCell* cell = grid->GetCell(p);
            if (!cell || !cell->background || !wanted(cell->Occupant) || !cell->Occupant->IsVisualVisible()) continue;
            Image* frame = TakeFrame(cell->background->node());
            // A pooled frame comes back at full alpha, so it has to be set to 0 before it fades
            // in.
            SetAlpha(frame, 0);
            Frame entry;
            entry.image = frame;
            // The lambdas hold a raw pointer to the image; the link to its life token ties the
            // fade to the image's lifetime.
            entry.fade = tweens.To([frame] { return frame->outlineColor.a; }, [frame](float a) { SetAlpha(frame, a); },
                                   1.0f, appearDuration)
                             .SetTarget(frame)
                             .SetLink(frame->LifeToken());
            frames_.emplace(p, std::move(entry));
        }
}

void ClientOrderHighlightController::RefreshBounce() {
    std::vector<MergeFieldObject*> bound;
    if (TaskController::Instance)
        for (const auto& task : TaskController::Instance->ActiveTasks())
            if (auto* order = dynamic_cast<const ClientOrderTask*>(task.get()))
                for (const auto& item : order->Items())
                    if (MergeFieldObject* o = item.collected ? item.boundObject.get() : nullptr) bound.push_back(o);
    // Sorted for unique and for the binary search below; an object bound by two items is kept
    // once.
    std::sort(bound.begin(), bound.end());
    bound.erase(std::unique(bound.begin(), bound.end()), bound.end());

    // Stops only the objects that are no longer bound, so those still bound are not switched off
    // and on again.
    for (auto& ref : bouncing_) {
        MergeFieldObject* o = ref.get();
        if (o && !std::binary_search(bound.begin(), bound.end(), o)) o->SetTaskBounce(false);
    }
    bouncing_.clear();
    for (MergeFieldObject* o : bound) {
        o->SetTaskBounce(true);
        bouncing_.emplace_back(o);
    }
}

bool ClientOrderHighlightController::HasFrame(GridPosition p) const { return FrameAt(p) != nullptr; }

Image* ClientOrderHighlightController::FrameAt(GridPosition p) const {
    auto it = frames_.find(p);
    return it == frames_.end() ? nullptr : it->second.image.get();
}

void ClientOrderHighlightController::Release(Frame& frame) {
    // Killed before the alpha is set: a fade still running would go on writing to an image that is
    // pooled or already on another cell.
    frame.fade.Kill();
    Image* image = frame.image.get();
    if (!image) return;
    SetAlpha(image, 1);
    image->node()->SetActive(false);
    pool_.emplace_back(image);
}

Image* ClientOrderHighlightController::TakeFrame(engine::Node* parent) {
    while (!pool_.empty()) {
        Image* image = pool_.back().get();
        pool_.pop_back();
        if (!image) continue;  // its cell went with the board
        image->node()->SetParent(parent);
        image->node()->SetActive(true);
        return image;
    }
    engine::Node* n = CreateUINode("Order Highlight", parent);
    RectTransform::Of(n)->Stretch();
    auto* image = n->AddComponent<Image>();
    image->color = frameFill;
    image->cornerRadius = 18;
    image->outlineThickness = frameThickness;
    image->outlineColor = frameColor;
    // Presses go through the frame to the cell beneath it.
    image->raycastTarget = false;
    return image;
}

}  // namespace game
