#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/node.h"
#include "game/economy/currency_amount.h"

namespace game {

class UICurrencyButton;
class SimpleBoolSave;

// A product bought with coins or gems inside the interface. Its reward set is applied when the
// price is paid; a one-time product hides itself once bought.
class CurrencyRewardsHolder : public engine::Component {
public:
    std::string rewardID;
    UICurrencyButton* priceButton = nullptr;
    CurrencyAmount price;
    bool disableAfterPurchase = true;
    // Applies the reward set (filled in by whoever places the holder).
    std::function<void()> applyRewards;

    void OnEnable() override;
    bool Bought() const;

private:
    void OnPurchase();
    bool prepared_ = false;
    std::shared_ptr<SimpleBoolSave> bought_;
};

}  // namespace game
