/*
 * Builds and fills one entry of a reward list: Create makes the node with its picture and text
 * widgets, and Init later copies a preview's content into them.
 */
#include "game/economy/ui/ui_reward_preview_item.h"

#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"

namespace game {

using namespace engine::ui;

UIRewardPreviewItem* UIRewardPreviewItem::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Reward Preview", parent);
    RectTransform::Of(root)->sizeDelta = {200, 200};
    auto* item = root->AddComponent<UIRewardPreviewItem>();
    item->icon = CreateEmoji("Icon", root, "");
    RectTransform::Of(item->icon->node())->Stretch(30, 0, 30, 60);
    item->text = CreateText("Amount", root, "", 44, WidgetColors::Current().text, true);
    RectTransform::Of(item->text->node())->Anchor({0.5f, 0}, {0, 0}, {200, 60});
    return item;
}

void UIRewardPreviewItem::Init(const IRewardPreview& preview, const std::string& defaultSprite) {
    // Each widget is set only if its pointer is present, so an item with just one of them still
    // works.
    if (icon) icon->emoji = preview.Icon().empty() ? defaultSprite : preview.Icon();
    if (text) text->text = preview.Text();
    // Runs last, so an override finds the widgets already filled.
    OnInitialized();
}

}  // namespace game
