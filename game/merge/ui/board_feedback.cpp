/*
 * Turns the merge rules' static events into things the player sees: floating texts, an icon cloud
 * and the energy popup. The subscriptions last from OnEnable to OnDisable. The new-item handler
 * needs the instance, because it keeps a flag while its text is up; the others are static and work
 * from the event's payload and the page and text singletons. Where the text controller or the
 * header is absent, the visual part that needs it is skipped.
 */
#include "game/merge/ui/board_feedback.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/ui/rect_transform.h"
#include "game/core/ref.h"
#include "game/economy/currency_amount.h"
#include "game/economy/ui/ui_header.h"
#include "game/economy/ui/ui_recover_energy.h"
#include "game/merge/field/field_object_kinds.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/floating_text_behavior.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/ui_controller.h"

namespace game {

using engine::Vec2;
using engine::ui::RectTransform;

namespace {

// No more icons than this fly for one reward, however large.
constexpr int32_t kMaxRewardIcons = 12;

// A null component, or one without a rect, gives the world origin, so handlers can pass on event
// payloads unchecked.
Vec2 WorldCenter(const engine::Component* c) {
    auto* rt = c ? RectTransform::Of(c->node()) : nullptr;
    return rt ? rt->worldRect().Center() : Vec2{0, 0};
}

}  // namespace

void BoardFeedback::OnEnable() {
    newItem_ = MergeController::OnNewItemSeen.Subscribe([this](MergeFieldObject*, Vec2 at) { ShowNewItem(at); });
    collected_ = MergeController::OnItemCollected.Subscribe(&BoardFeedback::ShowReward);
    sold_ = MergeController::OnItemSold.Subscribe(&BoardFeedback::ShowReward);
    spawned_ = SpawnerController::OnProductSpawned.Subscribe(&BoardFeedback::ShowProduct);
    refused_ = SpawnerController::OnSpawnRefused.Subscribe(&BoardFeedback::ShowRefusal);
}

void BoardFeedback::OnDisable() {
    MergeController::OnNewItemSeen.Unsubscribe(newItem_);
    MergeController::OnItemCollected.Unsubscribe(collected_);
    MergeController::OnItemSold.Unsubscribe(sold_);
    SpawnerController::OnProductSpawned.Unsubscribe(spawned_);
    SpawnerController::OnSpawnRefused.Unsubscribe(refused_);
    newItem_ = collected_ = sold_ = spawned_ = refused_ = {};
}

void BoardFeedback::ShowNewItem(Vec2 canvasPosition) {
    if (newItemTextActive_ || MergeController::IsCelebrationTextSuppressed()) return;
    auto* texts = FloatingTextController::instance;
    if (!texts) return;
    FloatingTextBehavior* shown = texts->SpawnFloatingText("new_item", "New Item!", canvasPosition);
    if (!shown) return;
    // Set after the spawn has succeeded: set earlier, a failed spawn would leave the flag up with
    // no completion to clear it, and no later text would show.
    newItemTextActive_ = true;
    // The completion handler has to unsubscribe itself, yet its handle exists only after Subscribe
    // returns, so it holds a shared slot that is filled right after. The component is held through
    // a Ref and checked before its flag is cleared.
    auto token = std::make_shared<engine::Subscription>();
    *token = shown->OnAnimationCompleted.Subscribe(
        [self = Ref<BoardFeedback>(this), shown, token](FloatingTextBehavior*) {
            if (auto* feedback = self.get()) feedback->newItemTextActive_ = false;
            shown->OnAnimationCompleted.Unsubscribe(*token);
        });
}

// The counter keeps its number until the first icon lands; the credit itself is the rule's, made
// here only so that it comes after the counter's hold.
void BoardFeedback::ShowReward(const BoardReward& reward) {
    if (reward.amount <= 0 || !reward.item) return;
    // Energy wins over the currency field, and a currency other than Coins goes to the gems
    // counter. A member pointer lets the choice be made before a header is known to exist.
    CounterWidget* UIHeader::*counter = reward.energy                             ? &UIHeader::energy
                                        : reward.currency == CurrencyType::Coins ? &UIHeader::coins
                                                                                  : &UIHeader::gems;
    CounterWidget* widget = nullptr;
    // Without a header the widget stays null and the call below still runs, so reward.pay is
    // passed on either way.
    if (UIController::HasPage<UIHeader>())
        if (auto* header = UIController::GetPage<UIHeader>()) widget = header->*counter;
    const char* cloud = reward.energy ? "Energy" : CurrencyTypeName(reward.currency);
    // The cap limits the icons, not the payment: an amount of 50 flies 12 icons, an amount of 5
    // flies 5.
    CurrencyCloud::CreditThenFly(cloud, RectTransform::Of(reward.item->node()), widget,
                                 std::min(reward.amount, kMaxRewardIcons), reward.pay);
}

void BoardFeedback::ShowProduct(const SpawnedProduct& spawned) {
    if (!spawned.rare || MergeController::IsCelebrationTextSuppressed()) return;
    auto* texts = FloatingTextController::instance;
    if (!texts) return;
    // The product was made this frame: its cell gives its place on screen.
    auto* cell = spawned.board ? spawned.board->GetBackground(spawned.to) : nullptr;
    // With no cell at the target, the product's own rect gives the place.
    const Vec2 productAt = cell ? RectTransform::Of(cell->node())->worldRect().Center() : WorldCenter(spawned.product);
    const Vec2 mid = (WorldCenter(spawned.spawner) + productAt) * 0.5f;
    const engine::Color tint =
        MergeController::Instance ? MergeController::Instance->GreatItemTextColor() : engine::Color{1, 1, 1, 1};
    texts->SpawnFloatingText("spawner_great", "Great!", mid, std::nullopt, 1, tint);
}

void BoardFeedback::ShowRefusal(SpawnerObject* spawner, SpawnRefusal reason) {
    // The other refusal reasons are dropped here without a sign to the player.
    switch (reason) {
        case SpawnRefusal::NoSpace:
            if (auto* texts = FloatingTextController::instance)
                texts->SpawnFloatingText("spawner_hint", "No Space!", WorldCenter(spawner));
            break;
        case SpawnRefusal::NoEnergy: UIRecoverEnergy::ShowRecoverPopup(); break;
        default: break;
    }
}

}  // namespace game
