#pragma once
#include <string>
#include <vector>

#include "game/economy/currency_amount.h"
#include "game/economy/ui/reward_view.h"

namespace engine::ui {
class Image;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace game {

// The amounts of a currency reward, one entry per currency, and optionally a cloud of icons
// when it is bought.
class CurrencyRewardView : public RewardView {
public:
    struct Entry {
        CurrencyType currencyType = CurrencyType::Coins;
        engine::ui::Image* picture = nullptr;
        engine::ui::Text* amountText = nullptr;
        // "{0}" stands for the amount; empty shows the amount alone.
        std::string textFormating = "x{0}";
        bool formatTheNumber = false;
    };

    std::vector<Entry> currencies;
    bool spawnCurrencyCloud = false;
    CurrencyType currencyCloudType = CurrencyType::Coins;
    int32_t cloudElementsAmount = 10;
    engine::ui::RectTransform* cloudStartPoint = nullptr;
    engine::ui::RectTransform* cloudTargetPoint = nullptr;

    void OnInitialized() override;
    // Only shows: the balance was credited when the reward was applied.
    void OnPurchased() override;
    void Populate(const std::shared_ptr<Reward>& reward) override;

    // The text an entry shows for an amount.
    static std::string AmountText(const Entry& entry, int32_t amount);
};

}  // namespace game
