#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/sdk/sdk_service_contracts.h"

namespace engine::ui {
class Button;
class Image;
class Text;
}  // namespace engine::ui

namespace game {

class StoreIAPSection;

// One gem pack of the store: its picture, how many gems, an optional badge, and the buy button
// with the price. The section decides whether the button can be pressed; the row only draws it.
class StoreIAPItemView : public engine::Component {
public:
    // An icon the catalogue can ask for by key or by reward item; sprites are emoji.
    struct IconBinding {
        std::string iconKey;
        int32_t itemId = 0;
        std::string sprite;
    };
    // How the buy button is painted in one state.
    struct ButtonSprite {
        engine::Color color;
        engine::Color gradientBottom;
    };

    static constexpr float WIDTH = 280;
    static constexpr float HEIGHT = 400;

    // The store's row template: a card with the icon, the amount, the badge and "Buy Button".
    static StoreIAPItemView* Create(engine::Node* parent);

    engine::ui::Image* rewardIcon = nullptr;
    engine::ui::Text* amountText = nullptr;
    std::vector<IconBinding> iconBindings;
    std::string fallbackRewardIcon;
    engine::ui::Text* badgeText = nullptr;
    engine::ui::Button* purchaseButton = nullptr;
    engine::ui::Image* purchaseButtonImage = nullptr;
    engine::ui::Text* priceText = nullptr;
    std::optional<ButtonSprite> activeButtonSprite;
    std::optional<ButtonSprite> disabledButtonSprite;

    // A missing offer hides the row. The row keeps its own copy of the offer, so it never
    // points into a catalogue view that has been replaced.
    void Bind(StoreIAPSection* section, const StoreIapOffer* offer);
    void SetInteractable(bool canPurchase);

    const StoreIapOffer* Offer() const { return offer_ ? &*offer_ : nullptr; }
    std::string ProductId() const { return offer_ ? offer_->ProductId : std::string(); }
    bool HasProduct() const { return offer_ && !offer_->ProductId.empty(); }
    bool IsInteractable() const;
    // The sprite the offer's icon key or reward item resolves to, else the fallback ("" for none).
    std::string ResolveIcon(const StoreIapOffer& offer) const;

    void OnPurchaseClicked();

private:
    StoreIAPSection* section_ = nullptr;
    std::weak_ptr<const void> sectionLife_;
    std::optional<StoreIapOffer> offer_;
};

}  // namespace game
