/*
 * Opens the store page when a button is clicked, either an existing one or one laid over the gem
 * counter.
 */
#include "game/commerce/ui/open_store_button.h"

#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/commerce/ui/ui_store.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;

OpenStoreButton* OpenStoreButton::Attach(Button* button) {
    if (!button) return nullptr;
    auto* opener = button->node()->AddComponent<OpenStoreButton>();
    opener->button = button;
    auto life = opener->LifeToken();
    // The life token is tested before the raw pointer is used, as the click may come after the
    // component is gone.
    opener->click_ = button->onClick.Subscribe([opener, life] {
        if (!life.expired()) opener->OnClick();
    });
    return opener;
}

// Builds a transparent button stretched over the counter, then hands it to Attach, so both routes
// share one click path. The plus badge is a child of that button.
OpenStoreButton* OpenStoreButton::AttachToGems(CounterWidget* gems) {
    if (!gems) return nullptr;
    // The whole pill opens the store; a small "+" on its lower right corner says so. The corner
    // badge leaves the counter's number the room it has.
    Button* add = CreateButton("Store Button", gems->node(), "", engine::Color{1, 1, 1, 0}, 40);
    RectTransform::Of(add->node())->Stretch();
    add->pressedScale = 0.97f;
    engine::Node* plus = CreatePanel("Plus", add->node(), Theme::Go, 24, 4);
    RectTransform::Of(plus)->Anchor({1, 1}, {14, 14}, {48, 48});
    auto* label = CreateText("Label", plus, "+", 40, engine::Color{1, 1, 1, 1}, true);
    RectTransform::Of(label->node())->Stretch();
    return Attach(add);
}

void OpenStoreButton::OnClick() {
    // While locked, a click is dropped without a sound.
    if (locked_) return;
    UIController::ShowPage<UIStore>();
    engine::Audio::Instance().Play("button_sound");
}

void OpenStoreButton::OnDestroy() {
    // The button may be destroyed first, and then there is nothing to unsubscribe from.
    if (button && !button->IsDestroyed()) button->onClick.Unsubscribe(click_);
}

}  // namespace game
