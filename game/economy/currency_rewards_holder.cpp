/*
 * Runs a product that is sold for currency and may be sold just once. Start decides whether the
 * product is offered and wires the price button, a purchase applies the rewards and records the
 * sale, and OnDestroy releases the button.
 */
#include "game/economy/currency_rewards_holder.h"

#include "game/economy/ui/ui_currency_button.h"
#include "game/save/save_controller.h"
#include "game/save/simple_value_saves.h"

namespace game {

void CurrencyRewardsHolder::Start() {
    InitializeComponents();
    // A product with nothing to give is not offered: its button would take the price for nothing.
    if (!IsInitialized()) {
        node()->SetActive(false);
        return;
    }
    // The key is built from rewardID, so products that share an id also share their bought state.
    bought_ = SaveController::GetSaveObject<SimpleBoolSave>("CurrencyProduct_" + rewardID);
    if (!bought_) bought_ = std::make_shared<SimpleBoolSave>();
    if (disableAfterPurchase && bought_->Value()) {
        node()->SetActive(false);
        return;
    }
    if (auto* button = priceButton.get()) {
        button->SetPrice(price);
        purchased_ = button->onPurchased.Subscribe([this] { OnPurchase(); });
    }
}

void CurrencyRewardsHolder::OnDestroy() {
    if (auto* button = priceButton.get()) button->onPurchased.Unsubscribe(purchased_);
    purchased_ = {};
    RewardsHolder::OnDestroy();
}

bool CurrencyRewardsHolder::Bought() const { return bought_ && bought_->Value(); }

// Reached only through the subscription made in Start, which is made only once IsInitialized has
// held and bought_ is set.
void CurrencyRewardsHolder::OnPurchase() {
    rewardSet->ApplyReward();
    bought_->SetValue(true);
    if (disableAfterPurchase) node()->SetActive(false);
    SaveController::MarkAsSaveIsRequired();
}

}  // namespace game
