/*
 * Holds the state and view handling that board objects share. Init stores the item and grade,
 * clears the half-lock and draws the picture; later changes go through SetVisualVisible and
 * SetHalfLocked, whose virtual hooks subclasses extend. The selection bounce and the looping task
 * bounce both write the root's scale, so starting the task bounce stops the other, and OnSelected
 * starts none while it runs.
 */
#include "game/merge/field/merge_field_object.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/merge/field/bounce_animation.h"
#include "game/merge/grid/merge_flying_icon.h"

namespace game {

const ActionButtonConfig& ActionButtonConfig::None() {
    static const ActionButtonConfig none{};
    return none;
}

engine::ui::RectTransform* MergeFieldObject::rect() const { return engine::ui::RectTransform::Of(node()); }

void MergeFieldObject::Awake() { PrepareView(); }

void MergeFieldObject::PrepareView() {
    for (auto* img : {mainImage, lockedFront, lockedBack, lockedMask})
        if (img) img->raycastTarget = false;
    // The view parts are handed over after the component is added, which may be after Awake.
    if (shadowImage && !shadowBaseRecorded_) {
        shadowImage->raycastTarget = false;
        // Recorded only once: UpdateShadowVisual moves the shadow away from this position, and
        // recording it again afterwards would add the offset twice.
        auto p = engine::ui::RectTransform::Of(shadowImage->node())->anchoredPosition;
        shadowBasePosition = {p.x, p.y, 0};
        shadowBaseRecorded_ = true;
    }
}

const ItemSprite* MergeFieldObject::CurrentSprite() const {
    const auto* g = GradeData();
    return g && g->sprite.IsSet() ? &g->sprite : nullptr;
}

// An object without a main picture counts as visible whatever the flag says.
bool MergeFieldObject::IsVisualVisible() const { return !mainImage || visualVisible_; }

void MergeFieldObject::Init(const MergeItemData* data, int32_t grade) {
    PrepareView();
    ItemData = data;
    TypeId = data ? data->typeId : std::string();
    Grade = grade;
    // Comes after ItemData and Grade are set, because the hook it calls looks up the current
    // grade's sprite, and a spawner's override also its pool.
    SetHalfLocked(false);
    UpdateVisual();
}

void MergeFieldObject::OnVisualsStateChanged(bool visible) {
    // Overrides should call this version, since IsVisualVisible, UpdateVisual and SetHalfLocked
    // rely on the flag stored here.
    visualVisible_ = visible;
    if (mainImage) mainImage->node()->SetActive(visible);
    if (shadowImage) shadowImage->node()->SetActive(visible);
    if (gradeBadge) gradeBadge->node()->SetActive(visible && !gradeBadge->text.empty());
    if (lockedFront) lockedFront->node()->SetActive(visible && IsHalfLocked);
    if (lockedBack) lockedBack->node()->SetActive(visible && IsHalfLocked);
}

void MergeFieldObject::OnHalfLockedStateChanged(bool locked) {
    // Unlocking brings back the grade's own tint, or white when the grade has no sprite set.
    if (mainImage) mainImage->emojiTint = locked ? LOCKED_COLOR : (CurrentSprite() ? CurrentSprite()->tint : engine::Color{1, 1, 1, 1});
}

void MergeFieldObject::UpdateVisual() {
    const auto* g = GradeData();
    // Without an item or a grade record the view keeps what it showed before.
    if (!ItemData || !g) return;
    if (mainImage) {
        mainImage->emoji = g->sprite.emoji;
        mainImage->emojiTint = IsHalfLocked ? LOCKED_COLOR : g->sprite.tint;
    }
    if (gradeBadge) {
        gradeBadge->text = g->sprite.badge;
        gradeBadge->node()->SetActive(!g->sprite.badge.empty() && visualVisible_);
    }
    UpdateShadowVisual(Grade);
}

void MergeFieldObject::UpdateShadowVisual(int32_t grade) {
    if (!shadowImage || !ItemData) return;
    const auto* g = ItemData->GetGradeData(grade);
    auto* rt = engine::ui::RectTransform::Of(shadowImage->node());
    if (g && g->customShadow) {
        if (g->customShadowSprite.IsSet()) shadowImage->emoji = g->customShadowSprite.emoji;
        // Offsets count from the recorded resting position, with y subtracted: a base of (0, -5)
        // and an offset of (2, 3) give (2, -8).
        rt->anchoredPosition = {shadowBasePosition.x + g->shadowPositionOffset.x,
                                shadowBasePosition.y - g->shadowPositionOffset.y};
        rt->localScale = {g->customShadowScale.x, g->customShadowScale.y};
    } else {
        // Undoes the placement and scale that an earlier grade with a custom shadow may have left.
        rt->anchoredPosition = {shadowBasePosition.x, shadowBasePosition.y};
        rt->localScale = {1, 1};
    }
}

std::string MergeFieldObject::GetDisplayName() const {
    if (const auto* g = GradeData(); g && !g->displayName.empty()) return g->displayName;
    return node() ? node()->name() : std::string();
}

void MergeFieldObject::OnSelected() {
    if (!TaskBounceRunning()) Bounce();
}

void MergeFieldObject::Bounce() { BounceAnimation::Play(rect(), LifeToken()); }

void MergeFieldObject::SetHalfLocked(bool locked) {
    // Set before the hook runs, because the spawner's override reads IsHalfLocked through
    // IsUsable.
    IsHalfLocked = locked;
    for (auto* img : {lockedFront, lockedBack, lockedMask})
        if (img) img->node()->SetActive(locked && visualVisible_);
    OnHalfLockedStateChanged(locked);
}

void MergeFieldObject::SetVisualVisible(bool visible) { OnVisualsStateChanged(visible); }

bool MergeFieldObject::TaskBounceRunning() const { return taskBounce_.IsActive(); }

void MergeFieldObject::SetTaskBounce(bool active) {
    auto* rt = rect();
    if (active) {
        // A repeated request leaves the running loop alone instead of jumping back to 0.95.
        if (taskBounce_.IsActive()) return;
        // An ordinary bounce writes the same scale and would fight with the loop, so it is stopped
        // first.
        BounceAnimation::Stop(rt);
        // The tween starts from the current scale, so this sets the low end of the swing; 1.1 is
        // the high end.
        rt->localScale = {0.95f, 0.95f};
        taskBounce_ = engine::tween::TweenManager::Instance()
                          .To([rt] { return rt->localScale.x; }, [rt](float s) { rt->localScale = {s, s}; }, 1.1f, 0.45f)
                          .SetEase(engine::tween::Ease::InOutSine)
                          .SetLoops(-1, engine::tween::LoopType::Yoyo)
                          .SetLink(LifeToken());
    } else {
        taskBounce_.Kill();
        taskBounce_ = {};
        // Killing the loop can leave the scale anywhere in its swing, so it is put back to 1 here,
        // even when no loop was running.
        rt->localScale = {1, 1};
    }
}

void MergeFieldObject::CopyShadowVisualTo(MergeFlyingIcon* target) const {
    if (!target || !target->shadow) return;
    if (!shadowImage) {
        target->shadow->node()->SetActive(false);
        return;
    }
    // Needed because an earlier copy from an object without a shadow may have hidden this node.
    target->shadow->node()->SetActive(true);
    target->shadow->emoji = shadowImage->emoji;
    target->shadow->color = shadowImage->color;
    target->shadow->shape = shadowImage->shape;
    auto* from = engine::ui::RectTransform::Of(shadowImage->node());
    auto* to = engine::ui::RectTransform::Of(target->shadow->node());
    // These values are relative to the parent, so the shadows match when the flying icon has the
    // same size as this object.
    to->anchoredPosition = from->anchoredPosition;
    to->sizeDelta = from->sizeDelta;
    to->localScale = from->localScale;
    to->anchorMin = from->anchorMin;
    to->anchorMax = from->anchorMax;
    to->pivot = from->pivot;
}

}  // namespace game
