/*
 * Adds a component to an existing button that opens the gift-code popup on each click, unless the
 * page is unregistered or already on screen.
 */
#include "game/commerce/ui/gift_code_open_button.h"

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "game/commerce/ui/gift_code_page.h"
#include "game/ui/ui_controller.h"

namespace game {

GiftCodeOpenButton* GiftCodeOpenButton::Attach(engine::ui::Button* button) {
    if (!button) return nullptr;
    auto* opener = button->node()->AddComponent<GiftCodeOpenButton>();
    opener->button = button;
    auto life = opener->LifeToken();
    // The handler holds a raw pointer, so it tests the life token first in case the click arrives
    // after the component is gone.
    opener->click_ = button->onClick.Subscribe([opener, life] {
        if (!life.expired()) opener->OnClick();
    });
    return opener;
}

void GiftCodeOpenButton::OnClick() {
    UIController* ui = UIController::instance;
    const bool registered =
        ui && (ui->pagesLink.count(typeid(GiftCodePage)) != 0 || ui->cachedPages.Lists(typeid(GiftCodePage)));
    if (!registered) {
        engine::PlatformLog::Error(
            "[GiftCodeOpenButton]: the gift code page is not registered with the page controller");
        return;
    }
    // A linked page may be hidden, so its display state decides. A click while it shows does
    // nothing and makes no sound.
    if (auto it = ui->pagesLink.find(typeid(GiftCodePage)); it != ui->pagesLink.end() && it->second->IsPageDisplayed())
        return;
    UIController::ShowPage<GiftCodePage>();
    engine::Audio::Instance().Play("button_sound");
}

void GiftCodeOpenButton::OnDestroy() {
    // The button may be destroyed before this component.
    if (button && !button->IsDestroyed()) button->onClick.Unsubscribe(click_);
}

}  // namespace game
