/*
 * Builds the header page, with its level badge, energy, coin and gem counters and settings button,
 * and keeps the coin and gem numbers up to date. Create lays out the nodes and fills in starting
 * texts. Init, which needs the nodes from Create, starts the badge and subscribes to currency
 * changes; OnDestroy ends that subscription.
 */
#include "game/economy/ui/ui_header.h"

#include "engine/ui/safe_area.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_helper.h"
#include "game/economy/ui/experience_badge.h"
#include "engine/ui/widgets.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/pages/page_animations.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;

UIHeader* UIHeader::Create(engine::Node* parent) {
    engine::Node* root = CreateUINode("Header", parent);
    RectTransform::Of(root)->Stretch();
    auto* page = root->AddComponent<UIHeader>();
    page->surface()->sortingOrder = 10;
    page->group_ = page->tapReceiver();

    engine::Node* safe = CreateUINode("Safe Area", root);
    RectTransform::Of(safe)->Stretch();
    safe->AddComponent<SafeArea>();

    engine::Node* bar = CreatePanel("Bar", safe, engine::Color::FromRgb(0xFFF2D8, 0.96f), 0, 14);
    bar->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(bar)->Anchor({0.5f, 0}, {0, 0}, {1080, 200});
    RectTransform::Of(bar)->pivot = {0.5f, 0};

    engine::Node* center = CreateUINode("Screen Center", root);
    RectTransform::Of(center)->Anchor({0.5f, 0.5f}, {0, 0}, {10, 10});
    // A small node at the middle of the screen that serves as a starting point for flying icons,
    // such as the badge's cloud below.
    page->screenCenter = RectTransform::Of(center);

    page->experienceBadge = ExperienceBadge::Create(bar);
    // Offsets along the bar follow from the widths: 22 + 164 = 186 leaves room before 198, 198 +
    // 284 = 482 before 498, and 498 + 226 = 724 before 740. Widening one element means moving
    // those after it.
    RectTransform::Of(page->experienceBadge->node())->Anchor({0, 0.5f}, {22, 6}, {164, 120});
    page->experienceBadge->cloudSource = page->screenCenter;

    page->energy = CounterWidget::Create("Energy", bar, "⚡", Theme::Energy, true);
    RectTransform::Of(page->energy->node())->Anchor({0, 0.5f}, {198, 6}, {284, 88});
    page->coins = CounterWidget::Create("Coins", bar, "🪙", Theme::Coins, false);
    RectTransform::Of(page->coins->node())->Anchor({0, 0.5f}, {498, 6}, {226, 88});
    page->gems = CounterWidget::Create("Gems", bar, "💎", Theme::Gems, false);
    RectTransform::Of(page->gems->node())->Anchor({0, 0.5f}, {740, 6}, {188, 88});

    page->settingsButton = CreateButton("Settings Button", bar, "", Theme::Panel, 40);
    RectTransform::Of(page->settingsButton->node())->Anchor({1, 0.5f}, {-28, 6}, {104, 104});
    auto* gear = CreateEmoji("Icon", page->settingsButton->node(), "⚙️");
    RectTransform::Of(gear->node())->Stretch(16, 16, 16, 16);
    if (auto* img = page->settingsButton->node()->GetComponent<Image>()) {
        // Half of the button's 104 size, which makes it a circle.
        img->cornerRadius = 52;
        img->outlineThickness = 4;
        img->outlineColor = engine::Color::FromRgb(0xE2CBA0);
    }
    // Starting texts only. Init replaces the coin and gem values once the currency controller is
    // ready, but does not touch the energy text.
    page->energy->SetValue("100/100");
    page->coins->SetValue("0");
    page->gems->SetValue("0");
    return page;
}

void UIHeader::Init() {
    // Comes before the currency check, so the badge is started even when the balances are not
    // available.
    experienceBadge->Init();
    if (!CurrencyController::IsInitialized()) return;
    auto show = [this](CurrencyType type) {
        (type == CurrencyType::Coins ? coins : gems)->SetValue(CurrencyHelper::Format(CurrencyController::Get(type)));
    };
    show(CurrencyType::Coins);
    show(CurrencyType::Gems);
    // The listener re-reads the balance through show instead of using the number it is given. It
    // holds this page's pointer, so it has to be removed in OnDestroy.
    currencyListener_ = CurrencyController::SubscribeGlobalCallback([show](Currency* c, int32_t) { show(c->Type()); });
}

void UIHeader::OnDestroy() { CurrencyController::UnsubscribeGlobalCallback(currencyListener_); }

void UIHeader::OnShow() {
    // NotifyOpened is handed to the animation as a callback rather than called here; OnHide does
    // the same with NotifyClosed.
    page_anim::Show(this, group_, nullptr, 0.25f, [this] { NotifyOpened(); });
}

void UIHeader::OnHide() {
    page_anim::Hide(this, group_, nullptr, 0.2f, [this] { NotifyClosed(); });
}

}  // namespace game
