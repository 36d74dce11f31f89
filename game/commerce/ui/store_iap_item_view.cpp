/*
 * Builds the card for one offer, fills it, paints its buy button and passes taps on. Create makes
 * the node tree and leaves the button disabled; Bind then copies an offer in, and SetInteractable
 * switches the button and its colours. The row holds no purchase rules: OnPurchaseClicked checks
 * only that there is a section and a product, then hands the tap to
 * StoreIAPSection::HandleItemClicked, which decides.
 */
#include "game/commerce/ui/store_iap_item_view.h"

#include <algorithm>

#include "engine/platform/audio.h"
#include "engine/platform/haptics.h"
#include "engine/ui/widgets.h"
#include "game/commerce/ui/store_iap_section.h"
#include "game/economy/currency_helper.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

namespace {
constexpr float kButtonCorner = 34;

// The backend's badges are keys ("best_value"); a player reads "Best value". Any other text is
// shown as the backend wrote it.
std::string BadgeLabel(const std::string& badge) {
    // Only lower-case letters, digits and underscores make a key, so "sale" becomes "Sale" while
    // "Sale!" is left alone. The test is plain ASCII and does not depend on the locale.
    const bool isKey = !badge.empty() && std::all_of(badge.begin(), badge.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!isKey) return badge;
    std::string label = badge;
    std::replace(label.begin(), label.end(), '_', ' ');
    // A key that starts with a digit keeps it: "2x_gems" reads "2x gems".
    if (label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}
}  // namespace

StoreIAPItemView* StoreIAPItemView::Create(engine::Node* parent) {
    engine::Node* row = CreateUINode("Store IAP Item", parent);
    RectTransform::Of(row)->Anchor({0, 0}, {0, 0}, {WIDTH, HEIGHT});
    auto* view = row->AddComponent<StoreIAPItemView>();

    engine::Node* panel = CreatePanel("Visual", row, Theme::Panel, 36, 8);
    RectTransform::Of(panel)->Stretch(0, 0, 0, 0);
    auto* panelImg = panel->GetComponent<Image>();
    panelImg->raycastTarget = false;
    panelImg->outlineThickness = 3;
    panelImg->outlineColor = engine::Color::FromRgb(0xE6D2AC);

    engine::Node* iconBack = CreatePanel("Icon Back", panel, engine::Color::FromRgb(0xD8ECFA), 80);
    iconBack->GetComponent<Image>()->shape = Image::Shape::Circle;
    iconBack->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(iconBack)->Anchor({0.5f, 0}, {0, 36}, {160, 160});
    view->rewardIcon = CreateEmoji("Reward Icon", iconBack, "💎");
    RectTransform::Of(view->rewardIcon->node())->Stretch(22, 22, 22, 22);

    view->amountText = CreateText("Amount", panel, "", 56, Theme::Ink, true);
    RectTransform::Of(view->amountText->node())->Anchor({0.5f, 0}, {0, 206}, {WIDTH - 30, 70});

    // The badge sits over the card's top edge so a short label still reads as a ribbon.
    engine::Node* badge = CreatePanel("Badge", row, Theme::Danger, 24, 4);
    badge->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(badge)->Anchor({0.5f, 0}, {0, -14}, {WIDTH - 60, 50});
    view->badgeText = CreateText("Text", badge, "", 32, engine::Color{1, 1, 1, 1}, true);
    RectTransform::Of(view->badgeText->node())->Stretch(10, 2, 10, 2);
    badge->SetActive(false);

    // The button's own image is only its hit area; the face under the label carries the active
    // or disabled look, so the button's press tint never paints over it.
    view->purchaseButton = CreateButton("Buy Button", row, "", engine::Color{1, 1, 1, 0}, 46);
    RectTransform::Of(view->purchaseButton->node())->Anchor({0.5f, 1}, {0, -24}, {WIDTH - 50, 96});
    engine::Node* face = CreatePanel("Face", view->purchaseButton->node(), Theme::Go, kButtonCorner, 6);
    RectTransform::Of(face)->Stretch();
    // The button already has its label by now, so the face moves ahead of it among the siblings to
    // be drawn beneath the price.
    face->SetAsFirstSibling();
    view->purchaseButtonImage = face->GetComponent<Image>();
    view->purchaseButtonImage->raycastTarget = false;
    view->purchaseButtonImage->hasGradient = true;
    // The price is written into the button's own label. If no such child is found priceText stays
    // null, and Bind skips the price.
    engine::Node* label = view->purchaseButton->node()->Find("Label");
    view->priceText = label ? label->GetComponent<Text>() : nullptr;
    view->purchaseButton->onClick.Subscribe([view] { view->OnPurchaseClicked(); });

    view->activeButtonSprite = ButtonSprite{Theme::Go, Theme::GoDark};
    view->disabledButtonSprite = ButtonSprite{engine::Color::FromRgb(0xB9B0A6), engine::Color::FromRgb(0xA39A90)};
    view->fallbackRewardIcon = "💎";
    // The first five entries match by icon key alone, since an item id of 0 is never compared. The
    // last has no key and matches only by reward item 1.
    view->iconBindings = {
        {"gems_s", 0, "💎"},  {"gems_m", 0, "💰"}, {"gems_l", 0, "🎁"},
        {"gems_xl", 0, "👑"}, {"gems_xxl", 0, "🏆"}, {"", 1, "💎"},
    };
    // Has to follow the two ButtonSprite assignments: SetInteractable paints nothing while the
    // sprite it needs is unset.
    view->SetInteractable(false);
    return view;
}

// The icon key wins over the reward item, and the fallback comes last. An offer with key "gems_m"
// and item 1 gets the "gems_m" sprite; with a key that no binding has, item 1 decides. Bindings
// with an empty sprite are passed over, so the search goes on to the next match.
std::string StoreIAPItemView::ResolveIcon(const StoreIapOffer& offer) const {
    if (!offer.RewardIconKey.empty())
        for (const IconBinding& b : iconBindings)
            if (b.iconKey == offer.RewardIconKey && !b.sprite.empty()) return b.sprite;
    for (const IconBinding& b : iconBindings)
        if (b.itemId != 0 && b.itemId == offer.RewardItemId && !b.sprite.empty()) return b.sprite;
    return fallbackRewardIcon;
}

void StoreIAPItemView::Bind(StoreIAPSection* section, const StoreIapOffer* offer) {
    section_ = section;
    // section_ is a raw pointer, so this weak token is what tells OnPurchaseClicked whether it may
    // still be followed.
    sectionLife_ = section ? section->LifeToken() : std::weak_ptr<const void>();
    if (!offer) {
        // Dropping the old offer makes HasProduct false, so a hidden row can neither pass the
        // purchase gate nor forward a tap.
        offer_.reset();
        node()->SetActive(false);
        return;
    }
    // Binding does not switch the row's node on; Render activates it before calling Bind.
    offer_ = *offer;
    if (amountText) amountText->text = CurrencyHelper::Format(offer->RewardAmount);
    if (rewardIcon) {
        const std::string icon = ResolveIcon(*offer);
        rewardIcon->emoji = icon;
        rewardIcon->node()->SetActive(!icon.empty());
    }
    if (badgeText) {
        badgeText->text = BadgeLabel(offer->Badge);
        // The badge text lives on its ribbon; hiding the ribbon hides both.
        engine::Node* ribbon = badgeText->node()->parent();
        (ribbon && ribbon != node() ? ribbon : badgeText->node())->SetActive(!offer->Badge.empty());
    }
    if (priceText) {
        priceText->text = offer->DisplayPrice;
        priceText->node()->SetActive(!offer->DisplayPrice.empty());
    }
}

// The pressable state is set even when there is no face image or no sprite for it; in those cases
// the old colours simply stay.
void StoreIAPItemView::SetInteractable(bool canPurchase) {
    if (purchaseButton) purchaseButton->interactable = canPurchase;
    if (!purchaseButtonImage) return;
    const std::optional<ButtonSprite>& sprite = canPurchase ? activeButtonSprite : disabledButtonSprite;
    if (!sprite) return;
    purchaseButtonImage->color = sprite->color;
    purchaseButtonImage->gradientBottom = sprite->gradientBottom;
}

bool StoreIAPItemView::IsInteractable() const { return purchaseButton && purchaseButton->interactable; }

void StoreIAPItemView::OnPurchaseClicked() {
    // The token is tested before section_ is followed. Whether a purchase may start is not asked
    // here, because HandleItemClicked checks that again.
    if (!section_ || sectionLife_.expired() || !HasProduct()) return;
    engine::Haptics::Instance().Play(engine::HapticType::Heavy);
    engine::Audio::Instance().Play("button_sound");
    // Kept as the last statement: the purchase flow may rebuild the rows and destroy this one, so
    // no member should be touched after it.
    section_->HandleItemClicked(this);
}

}  // namespace game
