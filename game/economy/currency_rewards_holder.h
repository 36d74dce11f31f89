#pragma once
#include <memory>
#include <string>

#include "game/core/ref.h"
#include "game/economy/currency_amount.h"
#include "game/economy/ui/rewards_holder.h"

namespace game {

class UICurrencyButton;
class SimpleBoolSave;

// A product bought with coins or gems inside the interface. Paying the price applies its reward
// set, which credits everything (and marks the save) in the frame of the tap; a one-time product
// hides itself once bought and stays hidden on the next start.
class CurrencyRewardsHolder : public RewardsHolder {
public:
    std::string rewardID;
    Ref<UICurrencyButton> priceButton;
    CurrencyAmount price;
    bool disableAfterPurchase = true;

    void Start() override;
    void OnDestroy() override;
    bool Bought() const;

private:
    void OnPurchase();
    std::shared_ptr<SimpleBoolSave> bought_;
    engine::Subscription purchased_;
};

}  // namespace game
