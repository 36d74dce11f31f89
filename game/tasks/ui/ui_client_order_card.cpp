/*
 * Builds the card of one client order and keeps it in step with that order until it is handed in.
 * Create lays out the nodes and ends in Setup, which binds the order, adds the item tiles and
 * subscribes to its progress; each progress event then runs Refresh, which redraws the tiles and
 * shows or hides the give button. A tap on that button goes to OnGiveClicked, which stops
 * listening before it asks the task controller to take the order. The giving_ flag freezes the
 * card from then on, and only a refused hand-in clears it and runs Setup again.
 */
#include "game/tasks/ui/ui_client_order_card.h"

#include <algorithm>

#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/economy/ui/ui_header.h"
#include "game/merge/merge_controller.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/task_controller.h"
#include "game/town/character_data.h"
#include "game/town/ui/town_button.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;
using engine::Color;
using engine::Node;

namespace {
constexpr float kItemTileWidth = 150;
constexpr float kItemTileHeight = 106;
constexpr float kItemsTop = 90;

// Null stands alike for no merge controller, an unknown type, a grade without data and a sprite
// that is not set; Show then draws the tile without a picture.
const ItemSprite* SpriteOf(const std::string& typeId, int32_t grade) {
    if (!MergeController::Instance) return nullptr;
    const MergeItemData* item = MergeController::Instance->database.GetItem(typeId);
    const MergeGradeData* g = item ? item->GetGradeData(grade) : nullptr;
    return g && g->sprite.IsSet() ? &g->sprite : nullptr;
}
}  // namespace

// The badge node is switched off for an empty badge and on again for a filled one, so a card can
// change from one character to another.
void ShowCharacterPortrait(Image* face, Text* badge, const CharacterData* character) {
    if (!character) return;
    if (face) face->emoji = character->defaultPortrait.emoji;
    if (badge) {
        badge->text = character->defaultPortrait.badge;
        badge->node()->SetActive(!character->defaultPortrait.badge.empty());
    }
}

UIOrderItemIcon* UIOrderItemIcon::Create(Node* parent, size_t index) {
    Node* tile = CreatePanel("Item " + std::to_string(index), parent, DEFAULT_BACKGROUND, 26);
    auto* rt = RectTransform::Of(tile);
    // Tiles stand 170 apart and are 150 wide, so half of the spare 20 goes on each side: index 0
    // starts at 10 and index 1 at 170 + 10 = 180.
    rt->Anchor({0, 0}, {static_cast<float>(index) * UIClientOrderCard::PreferredWidthPerItem +
                            (UIClientOrderCard::PreferredWidthPerItem - kItemTileWidth) / 2,
                        0},
               {kItemTileWidth, kItemTileHeight});
    auto* view = tile->AddComponent<UIOrderItemIcon>();
    view->background = tile->GetComponent<Image>();
    view->background->raycastTarget = false;
    view->icon = CreateEmoji("Icon", tile, "");
    RectTransform::Of(view->icon->node())->Stretch(18, 6, 18, 6);
    view->icon->raycastTarget = false;
    view->badge = CreateText("Badge", tile, "", 30, Theme::Ink, true);
    RectTransform::Of(view->badge->node())->Anchor({0, 0}, {6, 4}, {56, 40});
    view->tick = CreateEmoji("Tick", tile, "✅");
    RectTransform::Of(view->tick->node())->Anchor({1, 1}, {6, 6}, {50, 50});
    view->tick->raycastTarget = false;
    view->tick->node()->SetActive(false);
    return view;
}

// Every part is written on each call, including the empty picture and the cleared badge, so a tile
// never keeps something from the item it showed before.
void UIOrderItemIcon::Show(const std::string& typeId, int32_t grade, bool collected) {
    const ItemSprite* sprite = SpriteOf(typeId, grade);
    if (icon) {
        icon->emoji = sprite ? sprite->emoji : "";
        icon->emojiTint = sprite ? sprite->tint : Color{1, 1, 1, 1};
    }
    if (badge) {
        const bool hasBadge = sprite && !sprite->badge.empty();
        badge->node()->SetActive(hasBadge);
        badge->text = hasBadge ? sprite->badge : "";
    }
    if (tick) tick->node()->SetActive(collected);
    if (background) background->color = collected ? activatedColor : defaultColor;
}

bool UIOrderItemIcon::Ticked() const { return tick && tick->node()->activeSelf(); }

float UIClientOrderCard::WidthFor(size_t items) {
    // One item gives 60 + 170 = 230, which the minimum raises to 340; two items give 400 and three
    // give 570.
    return std::max(MinPreferredWidth, PreferredWidthBase + PreferredWidthPerItem * static_cast<float>(items));
}

UIClientOrderCard* UIClientOrderCard::Create(Node* parent, std::shared_ptr<ClientOrderTask> order) {
    // A null order still yields a card: its id is empty, it has no tiles and it takes the minimum
    // width.
    const std::string id = order ? order->TaskId() : std::string();
    const float width = WidthFor(order ? order->Items().size() : 0);
    Node* slot = CreateCardSlot("Order Card " + id, parent, width);
    auto* card = slot->AddComponent<UIClientOrderCard>();

    Node* face = CreatePanel("Face", slot, Theme::Panel, 34, 6);
    // The face gets its full width here, 14 less than the slot's, and is not resized when the
    // slot's width animates.
    RectTransform::Of(face)->Anchor({0.5f, 0}, {0, 0}, {width - 14, HEIGHT});
    auto* faceImg = face->GetComponent<Image>();
    faceImg->raycastTarget = false;
    faceImg->outlineThickness = 3;
    faceImg->outlineColor = Color::FromRgb(0xE6D2AC);

    Node* ring = CreatePanel("Portrait Back", face, Theme::CreamDark, 0);
    ring->GetComponent<Image>()->shape = Image::Shape::Circle;
    ring->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(ring)->Anchor({0, 0}, {16, 10}, {78, 78});
    card->portrait = CreateEmoji("Portrait", ring, "");
    RectTransform::Of(card->portrait->node())->Stretch(6, 6, 6, 6);
    card->portraitBadge = CreateText("Mood", ring, "", 28, Theme::Ink);
    RectTransform::Of(card->portraitBadge->node())->Anchor({1, 1}, {10, 6}, {40, 40});
    card->portraitBadge->node()->SetActive(false);

    // The reward: "+N" and a coin, at the top right.
    Node* reward = CreatePanel("Reward", face, Theme::Cream, 28);
    reward->GetComponent<Image>()->raycastTarget = false;
    RectTransform::Of(reward)->Anchor({1, 0}, {-16, 18}, {168, 60});
    card->rewardText = CreateText("Reward Text", reward, "", 42, Theme::Ink, true);
    card->rewardText->hAlign = engine::render::HAlign::Right;
    RectTransform::Of(card->rewardText->node())->Stretch(8, 2, 66, 2);
    card->rewardIcon = CreateEmoji("Reward Icon", reward, "🪙");
    card->rewardIcon->raycastTarget = false;
    RectTransform::Of(card->rewardIcon->node())->Anchor({1, 0.5f}, {-8, 0}, {52, 52});

    const size_t items = order ? order->Items().size() : 0;
    card->itemContainer = CreateUINode("Items", face);
    // The container is exactly as wide as its tiles' steps together, so centring it centres the
    // row; three items make it 510 wide.
    RectTransform::Of(card->itemContainer)
        ->Anchor({0.5f, 0}, {0, kItemsTop}, {PreferredWidthPerItem * static_cast<float>(items), kItemTileHeight});

    card->giveButton = CreateTownButton("Give Button", slot, "Give", 44);
    // The button is a child of the slot and not of the face. It starts 200 down a face that is 228
    // high and is 76 tall, so it hangs over the lower edge.
    RectTransform::Of(card->giveButton->node())->Anchor({0.5f, 0}, {0, HEIGHT - 28}, {208, 76});
    card->giveButton->node()->SetActive(false);
    card->giveButton->onClick.Subscribe([self = Ref<UIClientOrderCard>(card)] {
        if (auto* c = self.get()) c->OnGiveClicked();
    });

    card->Setup(std::move(order));
    return card;
}

void UIClientOrderCard::Setup(std::shared_ptr<ClientOrderTask> order) {
    // This has to come before order_ is replaced, because unsubscribing goes through the order
    // that issued the subscription.
    StopListening();
    order_ = std::move(order);
    if (!order_) return;
    ShowCharacterPortrait(portrait, portraitBadge, order_->Character());
    if (rewardText) rewardText->text = "+" + std::to_string(order_->CoinsReward());
    // Counting starts at the tiles already there, so a second Setup after a refused hand-in reuses
    // them instead of stacking new ones on top.
    for (size_t i = itemIcons_.size(); i < order_->Items().size(); ++i)
        itemIcons_.push_back(UIOrderItemIcon::Create(itemContainer, i));
    progress_ = order_->OnProgressChanged.Subscribe([self = Ref<UIClientOrderCard>(this)] {
        if (auto* c = self.get()) c->Refresh();
    });
    // The subscription only reports later changes, so the order's present state is drawn here.
    Refresh();
}

void UIClientOrderCard::Refresh() {
    // During a hand-in the card keeps its last look, whatever happens to the order's items
    // meanwhile.
    if (giving_ || !order_) return;
    const auto& items = order_->Items();
    for (size_t i = 0; i < items.size() && i < itemIcons_.size(); ++i)
        itemIcons_[i]->Show(items[i].typeId, items[i].grade, items[i].collected);
    const bool complete = order_->IsComplete();
    // The sound marks the step from incomplete to complete, so further refreshes of a complete
    // order stay silent. An order that loses an item and regains it plays it again, and so does a
    // card created for an order that is already complete, as the flag starts out false.
    if (complete && !giveButtonWasActive_) engine::Audio::Instance().Play("task_complete");
    if (giveButton) giveButton->node()->SetActive(complete);
    giveButtonWasActive_ = complete;
}

void UIClientOrderCard::OnGiveClicked() {
    if (giving_ || !order_ || !order_->IsComplete()) return;
    TaskController* tasks = TaskController::Instance;
    if (!tasks) return;
    engine::Audio::Instance().Play("button_sound");
    // Set before Give runs, so that a second tap or a Refresh reached from inside it returns at
    // once. After a successful hand-in it stays set, which keeps Ready false.
    giving_ = true;
    if (giveButton) giveButton->node()->SetActive(false);
    StopListening();
    // The order stays alive in this card while the controller takes it off the list.
    std::shared_ptr<ClientOrderTask> order = order_;
    RectTransform* source = RectTransform::Of(rewardIcon ? rewardIcon->node() : node());
    // The controller passes in the reward and the function that credits it. The counter stays null
    // when there is no header page. The icons are capped, not the coins: a reward of 50 flies 12
    // icons, a reward of 5 flies 5.
    const bool given = tasks->Give(*order, [source](int32_t coins, const std::function<void()>& credit) {
        CounterWidget* counter = nullptr;
        if (UIController::HasPage<UIHeader>())
            if (auto* header = UIController::GetPage<UIHeader>()) counter = header->coins;
        CurrencyCloud::CreditThenFly("Coins", source, counter, std::min(coins, MaxCoinIcons), credit);
    });
    if (!given) {
        // Nothing changed: the card goes on showing the order as it is.
        giving_ = false;
        // giving_ must be cleared by now, or the Refresh inside Setup would return early and leave
        // the button hidden. Setup also restores the subscription dropped above.
        // giveButtonWasActive_ is still true, so the button comes back without the completion
        // sound.
        Setup(order);
    }
}

std::string UIClientOrderCard::Id() const { return order_ ? order_->TaskId() : std::string(); }

bool UIClientOrderCard::Ready() const { return !giving_ && order_ && order_->IsComplete(); }

// The same formula that sized the slot in Create, so the entrance animation ends at the width the
// face was built for.
float UIClientOrderCard::PreferredWidth() const { return WidthFor(order_ ? order_->Items().size() : 0); }

const ITask* UIClientOrderCard::Task() const { return order_.get(); }

// Clearing the token makes a repeated call do nothing, as when a card that was handed in is
// destroyed later.
void UIClientOrderCard::StopListening() {
    if (order_ && progress_) order_->OnProgressChanged.Unsubscribe(progress_);
    progress_ = {};
}

void UIClientOrderCard::OnDestroy() { StopListening(); }

}  // namespace game
