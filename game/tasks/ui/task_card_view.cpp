#include "game/tasks/ui/task_card_view.h"

#include "engine/ui/rect_transform.h"
#include "game/tasks/ui/task_card_animation.h"

namespace game {

using engine::ui::RectTransform;

RectTransform* UITaskCard::rect() const { return RectTransform::Of(node()); }

void UITaskCard::PlayEnter() {
    exiting_ = false;
    TaskCardAnimation::Enter(rect(), rect(), PreferredWidth(), LifeToken());
}

void UITaskCard::PlayExit(std::function<void()> onComplete) {
    exiting_ = true;
    TaskCardAnimation::Exit(rect(), rect(), std::move(onComplete), LifeToken());
}

engine::Node* CreateCardSlot(const std::string& name, engine::Node* parent, float width) {
    engine::Node* slot = engine::ui::CreateUINode(name, parent);
    auto* rt = RectTransform::Of(slot);
    // The strip sets the height and the position; the width is the card's own (and animates).
    rt->anchorMin = {0, 0};
    rt->anchorMax = {0, 1};
    rt->pivot = {0.5f, 0.5f};
    rt->sizeDelta = {width, 0};
    return slot;
}

}  // namespace game
