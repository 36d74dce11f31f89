#pragma once
#include <string>

#include "engine/core/node.h"
#include "game/economy/reward.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// One entry of a list of rewards: a picture and a text.
class UIRewardPreviewItem : public engine::Component {
public:
    engine::ui::Image* icon = nullptr;
    engine::ui::Text* text = nullptr;

    // A plain item under `parent`, 200 x 200.
    static UIRewardPreviewItem* Create(engine::Node* parent);

    // The preview's picture, or `defaultSprite` when it has none, and its text.
    void Init(const IRewardPreview& preview, const std::string& defaultSprite);
    virtual void OnInitialized() {}
};

}  // namespace game
