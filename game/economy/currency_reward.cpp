#include "game/economy/currency_reward.h"

#include "game/economy/currency_controller.h"
#include "game/economy/currency_helper.h"

namespace game {

void CurrencyReward::ApplyReward() {
    // The analytics source is the reward's description, not a tag of the balance change.
    for (const auto& c : currencies) CurrencyController::Add(c.currencyType, c.amount, "");
}

RewardPreviews CurrencyReward::GetRewardPreviews() const {
    RewardPreviews out;
    for (const auto& c : currencies) {
        // Without a controller the preview still names the amount, only without its picture.
        const Currency* currency =
            CurrencyController::IsInitialized() ? CurrencyController::GetCurrency(c.currencyType) : nullptr;
        std::string icon;
        if (currency)
            icon = currency->PreviewSettings() ? currency->PreviewSettings()->GetSprite(c.amount) : currency->Icon();
        out.push_back(std::make_shared<RewardPreview>(std::move(icon), CurrencyHelper::Format(c.amount),
                                                      kPreviewSortingOrder));
    }
    return out;
}

int32_t CurrencyReward::GetAmount(CurrencyType type) const {
    for (const auto& c : currencies)
        if (c.currencyType == type) return c.amount;
    return 0;
}

}  // namespace game
