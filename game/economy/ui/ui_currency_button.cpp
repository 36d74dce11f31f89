/*
 * Runs a button that sells something for a currency amount. SetPrice and balance changes both go
 * through Refresh, which decides whether the button can be tapped; a tap spends the price and then
 * raises onPurchased.
 */
#include "game/economy/ui/ui_currency_button.h"

#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_helper.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

UICurrencyButton* UICurrencyButton::Create(const std::string& name, engine::Node* parent, CurrencyAmount amount) {
    Button* b = CreateButton(name, parent, "", Theme::Go, 46);
    auto* w = b->node()->AddComponent<UICurrencyButton>();
    w->button_ = b;
    w->background_ = b->node()->GetComponent<Image>();
    w->label_ = b->node()->Find("Label")->GetComponent<Text>();
    w->SetPrice(amount);
    return w;
}

void UICurrencyButton::SetPrice(CurrencyAmount amount) {
    currencyType = amount.currencyType;
    price = amount.amount;
    if (label_) label_->text = amount.GetTextWithIcon();
    Refresh();
}

bool UICurrencyButton::CanAfford() const { return CurrencyController::HasAmount(currencyType, price); }

void UICurrencyButton::OnEnable() {
    if (!button_) button_ = node()->GetComponent<Button>();
    // The click subscription survives OnDisable, unlike the balance one, so the check keeps a
    // re-enabled button from charging twice per tap.
    if (button_ && !click_) click_ = button_->onClick.Subscribe([this] { OnClicked(); });
    if (CurrencyController::IsInitialized())
        balance_ = CurrencyController::SubscribeGlobalCallback([this](Currency*, int32_t) { Refresh(); });
    Refresh();
}

void UICurrencyButton::OnDisable() {
    CurrencyController::UnsubscribeGlobalCallback(balance_);
    balance_ = {};
}

void UICurrencyButton::Refresh() {
    if (!button_) return;
    // Until the currency controller is initialised, the button stays untappable whatever its
    // price.
    const bool ok = CurrencyController::IsInitialized() && CanAfford();
    button_->interactable = ok;
    // In Sprite mode the background colour is left alone.
    if (background_ && disableMode == DisableMode::Color) background_->color = ok ? activeColor : disabledColor;
}

void UICurrencyButton::OnClicked() {
    engine::Audio::Instance().Play("button_sound");
    // The balance is checked again at the tap, as it may differ from what the last Refresh saw.
    if (!CurrencyController::HasAmount(currencyType, price)) return;
    CurrencyController::Substract(currencyType, price, sink);
    // Raised after the subtraction, so listeners run once the price has been taken.
    onPurchased.Invoke();
}

}  // namespace game
