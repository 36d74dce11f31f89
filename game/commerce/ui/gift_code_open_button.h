#pragma once
#include "engine/core/event.h"
#include "engine/core/node.h"

namespace engine::ui {
class Button;
}

namespace game {

// Opens the gift-code popup (a settings row, a button in a menu).
class GiftCodeOpenButton : public engine::Component {
public:
    // Makes an existing button open the popup.
    static GiftCodeOpenButton* Attach(engine::ui::Button* button);

    engine::ui::Button* button = nullptr;

    void OnClick();
    void OnDestroy() override;

private:
    engine::Subscription click_;
};

}  // namespace game
