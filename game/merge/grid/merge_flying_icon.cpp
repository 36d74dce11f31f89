/*
 * Builds, dresses and retires the picture that stands in for a field object while it moves above
 * the board. The node tree is made once, with its child pointers stored in the component; showing
 * an object then copies its look over whatever the last use left. Releasing stops the motion first
 * and then gives the node back to its pool.
 */
#include "game/merge/grid/merge_flying_icon.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/node_pool.h"
#include "engine/ui/widgets.h"
#include "game/merge/field/merge_field_object.h"

namespace game {

using namespace engine::ui;

engine::Node* MergeFlyingIcon::Build(engine::Node* parent) {
    engine::Node* root = CreateUINode("Flying Icon", parent);
    auto* rt = RectTransform::Of(root);
    // With a corner anchor and a centre pivot, the anchored position is the icon's centre measured
    // from the parent's (0, 0) corner.
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->pivot = {0.5f, 0.5f};
    auto* fly = root->AddComponent<MergeFlyingIcon>();
    engine::Node* shadow = CreatePanel("Shadow", root, engine::Color{0.25f, 0.16f, 0.05f, 0.14f}, 8);
    shadow->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(shadow)->Anchor({0.5f, 1}, {0, -6}, {90, 26});
    fly->shadow = shadow->GetComponent<Image>();
    Image* icon = CreateEmoji("Icon", root, "");
    RectTransform::Of(icon->node())->Stretch(10, 10, 10, 10);
    fly->icon = icon;
    Text* badge = CreateText("Badge", root, "", 24, engine::Color{1, 1, 1, 1}, true);
    badge->raycastTarget = false;
    badge->node()->SetActive(false);
    fly->badge = badge;
    return root;
}

void MergeFlyingIcon::ShowObject(const MergeFieldObject* source, engine::Vec2 size) {
    auto* rt = RectTransform::Of(node());
    rt->sizeDelta = size;
    // An earlier flight may have left a reused node at another scale.
    rt->localScale = {1, 1};
    if (!source) return;
    if (const ItemSprite* s = source->CurrentSprite()) {
        icon->emoji = s->emoji;
        icon->emojiTint = source->IsHalfLocked ? MergeFieldObject::LOCKED_COLOR : s->tint;
    } else if (source->mainImage) {
        icon->emoji = source->mainImage->emoji;
        icon->emojiTint = source->mainImage->emojiTint;
    }
    // The badge is what tells grades that share a picture apart, so it travels with the icon.
    const Text* from = source->gradeBadge;
    // Without badge text the node is switched off, or a reused icon would keep the previous
    // grade's mark.
    const bool withBadge = from && !from->text.empty();
    badge->node()->SetActive(withBadge);
    if (withBadge) {
        badge->text = from->text;
        badge->fontSize = from->fontSize;
        badge->color = from->color;
        badge->bold = from->bold;
        auto* a = RectTransform::Of(from->node());
        auto* b = RectTransform::Of(badge->node());
        b->anchorMin = a->anchorMin;
        b->anchorMax = a->anchorMax;
        b->pivot = a->pivot;
        b->anchoredPosition = a->anchoredPosition;
        b->sizeDelta = a->sizeDelta;
        badge->node()->SetAsLastSibling();
    }
    source->CopyShadowVisualTo(this);
}

void MergeFlyingIcon::Release() {
    if (badge) badge->node()->SetActive(false);
    // Tweens can be bound to the component or to its transform; one left running would go on
    // moving the node after its release.
    engine::tween::TweenManager::Instance().Kill(this);
    if (auto* rt = RectTransform::Of(node())) engine::tween::TweenManager::Instance().Kill(rt);
    if (pool) pool->Release(node());
    else engine::Node::Destroy(node());
}

}  // namespace game
