#include "game/economy/currency_rewards_holder.h"

#include "game/economy/ui/ui_currency_button.h"
#include "game/save/save_controller.h"
#include "game/save/simple_value_saves.h"

namespace game {

void CurrencyRewardsHolder::OnEnable() {
    if (prepared_) return;
    prepared_ = true;
    bought_ = SaveController::GetSaveObject<SimpleBoolSave>("CurrencyProduct_" + rewardID);
    if (!bought_) bought_ = std::make_shared<SimpleBoolSave>();
    if (disableAfterPurchase && bought_->Value()) {
        node()->SetActive(false);
        return;
    }
    if (priceButton) {
        priceButton->SetPrice(price);
        priceButton->onPurchased.Subscribe([this] { OnPurchase(); });
    }
}

bool CurrencyRewardsHolder::Bought() const { return bought_ && bought_->Value(); }

void CurrencyRewardsHolder::OnPurchase() {
    if (applyRewards) applyRewards();
    bought_->SetValue(true);
    if (disableAfterPurchase) node()->SetActive(false);
    SaveController::MarkAsSaveIsRequired();
}

}  // namespace game
