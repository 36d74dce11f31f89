#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"
#include "game/core/ref.h"
#include "game/merge/grid/merge_cell.h"

namespace engine::ui {
class Image;
}

namespace game {

class ITask;
class MergeFieldObject;

// Marks the board for the active orders: a frame on every cell whose object some order asks for
// (by type and grade, bound or not), and the task bounce on exactly the objects that an order
// has bound. One per board page; everything is recomputed after any change of the orders or
// the board, so an object another order took, or a zone switch let go, stops at once.
class ClientOrderHighlightController : public engine::Component {
public:
    static inline ClientOrderHighlightController* Instance = nullptr;
    static constexpr float APPEAR_DURATION = 0.25f;

    float appearDuration = APPEAR_DURATION;
    engine::Color frameColor{1.0f, 0.78f, 0.18f, 1};   // the outline
    engine::Color frameFill{1.0f, 0.93f, 0.55f, 0.3f};  // the glow inside it
    float frameThickness = 7;

    // Refresh of the live controller, if any (after a spawner lands).
    static void RefreshLive();
    void Refresh();

    bool HasFrame(GridPosition p) const;
    size_t FrameCount() const { return frames_.size(); }
    // The frame's picture on that cell, or null.
    engine::ui::Image* FrameAt(GridPosition p) const;
    const std::set<std::pair<std::string, int32_t>>& RequiredKeys() const { return required_; }
    size_t BouncingCount() const { return bouncing_.size(); }

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    struct Frame {
        Ref<engine::ui::Image> image;
        engine::tween::TweenHandle fade;
    };
    void RefreshFrames();
    void RefreshBounce();
    void ListenToOrders();
    void StopListeningToOrders();
    void Release(Frame& frame);
    engine::ui::Image* TakeFrame(engine::Node* parent);

    std::map<GridPosition, Frame> frames_;
    std::vector<Ref<engine::ui::Image>> pool_;
    std::set<std::pair<std::string, int32_t>> required_;
    std::vector<Ref<MergeFieldObject>> bouncing_;
    std::vector<std::pair<std::weak_ptr<ITask>, engine::Subscription>> orders_;
    engine::Subscription tasksChanged_, fieldChanged_, objectsShown_;
};

}  // namespace game
