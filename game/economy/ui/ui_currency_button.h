#pragma once
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/economy/currency_amount.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

// A price button: shows the price with its currency, follows the balance (interactable and
// bright when the balance covers the price), and spends the price when tapped.
class UICurrencyButton : public engine::Component {
public:
    enum class DisableMode { Sprite = 0, Color = 1 };

    CurrencyType currencyType = CurrencyType::Coins;
    int32_t price = 0;
    std::string sink;
    DisableMode disableMode = DisableMode::Color;
    engine::Color activeColor{0.36f, 0.73f, 0.39f, 1};
    engine::Color disabledColor{0.72f, 0.68f, 0.62f, 1};
    engine::Event<> onPurchased;

    static UICurrencyButton* Create(const std::string& name, engine::Node* parent, CurrencyAmount price);
    void SetPrice(CurrencyAmount amount);
    bool CanAfford() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    void Refresh();
    void OnClicked();
    engine::ui::Button* button_ = nullptr;
    engine::ui::Image* background_ = nullptr;
    engine::ui::Text* label_ = nullptr;
    engine::Subscription balance_;
    engine::Subscription click_;
};

}  // namespace game
