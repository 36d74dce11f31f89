#include "game/merge/grid/merge_flying_icon.h"

#include "engine/tween/tween_manager.h"
#include "engine/ui/node_pool.h"
#include "engine/ui/widgets.h"

namespace game {

using namespace engine::ui;

engine::Node* MergeFlyingIcon::Build(engine::Node* parent) {
    engine::Node* root = CreateUINode("Flying Icon", parent);
    auto* rt = RectTransform::Of(root);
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
    return root;
}

void MergeFlyingIcon::Release() {
    engine::tween::TweenManager::Instance().Kill(this);
    if (auto* rt = RectTransform::Of(node())) engine::tween::TweenManager::Instance().Kill(rt);
    if (pool) pool->Release(node());
    else engine::Node::Destroy(node());
}

}  // namespace game
