#pragma once
#include <optional>
#include <string>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "engine/tween/tween_handle.h"
#include "game/merge/data/action_button_type.h"
#include "game/merge/data/item_sprite.h"
#include "game/merge/data/merge_item_data.h"

namespace engine::ui {
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

class MergeFlyingIcon;

class ISelectableObject {
public:
    virtual ~ISelectableObject() = default;
    virtual void OnSelected() = 0;
    virtual void OnDeselected() = 0;
};

// The one action the selection panel offers for an object.
struct ActionButtonConfig {
    ActionButtonType Type = ActionButtonType::None;
    std::string Title;
    std::string ExtraText;
    int32_t CurrencyAmount = 0;
    bool ActivateOnTap = false;
    static const ActionButtonConfig& None();
};

// Anything standing on a board cell: an item kind at a grade, with its picture, shadow and
// gray (half-locked) state. The kinds below decide dragging, actions, names and extra state.
class MergeFieldObject : public engine::Component, public ISelectableObject {
public:
    static constexpr engine::Color LOCKED_COLOR{0.8f, 0.8f, 0.8f, 1};

    std::string TypeId;
    int32_t Grade = 0;
    bool IsHalfLocked = false;
    const MergeItemData* ItemData = nullptr;

    const MergeGradeData* GradeData() const { return ItemData ? ItemData->GetGradeData(Grade) : nullptr; }
    const ItemSprite* CurrentSprite() const;
    bool IsVisualVisible() const;

    // View parts, made by the factory; none of them takes pointer hits.
    engine::ui::Image* mainImage = nullptr;
    engine::ui::Image* shadowImage = nullptr;
    engine::ui::Text* gradeBadge = nullptr;
    engine::ui::Image* lockedFront = nullptr;
    engine::ui::Image* lockedBack = nullptr;
    engine::ui::Image* lockedMask = nullptr;
    engine::Vec3 shadowBasePosition{0, 0, 0};

    void Awake() override;
    // Switches hits off on the pictures and records the shadow's base position (once).
    void PrepareView();
    virtual void Init(const MergeItemData* data, int32_t grade);
    virtual void OnVisualsStateChanged(bool visible);
    virtual void OnHalfLockedStateChanged(bool locked);
    virtual void UpdateVisual();
    virtual void UpdateShadowVisual(int32_t grade);
    virtual std::string GetDisplayName() const;
    virtual bool CanDrag() const = 0;
    virtual ActionButtonConfig GetActionButton() const = 0;
    void OnSelected() override;
    void OnDeselected() override {}
    // The object's extra state as compact JSON, or nothing.
    virtual std::optional<std::string> OnBeforeSave() const { return std::nullopt; }
    virtual void OnAfterLoad(const std::string& customDataJson) { (void)customDataJson; }

    void SetHalfLocked(bool locked);
    void SetVisualVisible(bool visible);
    void SetTaskBounce(bool active);
    bool TaskBounceRunning() const;
    void CopyShadowVisualTo(MergeFlyingIcon* target) const;
    // The default bounce (selection, spawning, collecting).
    void Bounce();

    engine::ui::RectTransform* rect() const;

protected:
    bool visualVisible_ = true;
    bool shadowBaseRecorded_ = false;
    engine::tween::TweenHandle taskBounce_;
};

}  // namespace game
