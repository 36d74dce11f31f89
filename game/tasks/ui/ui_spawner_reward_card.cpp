/*
 * Shows the front entry of the spawner queue as a card and turns a tap on its button into a
 * placement on the board. Setup can run many times on one card, once for each entry it comes to
 * show. A click claims from the task controller's queue, not from the stored entry, and a
 * successful placement then starts an icon flight. The button's interactable flag is the shared
 * guard: a click closes it, and Setup or a claim that placed nothing opens it again.
 */
#include "game/tasks/ui/ui_spawner_reward_card.h"

#include <algorithm>

#include "engine/platform/audio.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/particles.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/core/ref.h"
#include "game/merge/field/bounce_animation.h"
#include "game/merge/field/merge_field_object.h"
#include "game/merge/grid/merge_flying_icon.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/tasks/spawner_claim.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/ui/client_order_highlight.h"
#include "game/town/ui/town_button.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/theme.h"

namespace game {

using namespace engine::ui;
using engine::Vec2;

namespace {
// Gives null when a link of the lookup is missing: no merge controller, an unknown type, no such
// grade or an unset sprite. The pointer leads into the controller's database, so use it at once
// and do not store it.
const ItemSprite* SpriteOf(const std::string& typeId, int32_t grade) {
    if (!MergeController::Instance) return nullptr;
    const MergeItemData* item = MergeController::Instance->database.GetItem(typeId);
    const MergeGradeData* g = item ? item->GetGradeData(grade) : nullptr;
    return g && g->sprite.IsSet() ? &g->sprite : nullptr;
}

Vec2 CanvasCenter(engine::Node* n) {
    auto* rt = RectTransform::Of(n);
    return rt ? rt->worldRect().Center() : Vec2{0, 0};
}
}  // namespace

UISpawnerRewardCard* UISpawnerRewardCard::Create(engine::Node* parent) {
    engine::Node* slot = CreateCardSlot("Spawner Card", parent, Width);
    auto* card = slot->AddComponent<UISpawnerRewardCard>();
    engine::Node* face = CreatePanel("Face", slot, Theme::Panel, 34, 6);
    RectTransform::Of(face)->Anchor({0.5f, 0}, {0, 0}, {Width - 14, HEIGHT});
    auto* faceImg = face->GetComponent<Image>();
    faceImg->raycastTarget = false;
    faceImg->outlineThickness = 4;
    faceImg->outlineColor = Theme::Coins;

    card->label = CreateText("Label", face, "New!", 34, Theme::InkSoft, true);
    RectTransform::Of(card->label->node())->Anchor({0.5f, 0}, {0, 10}, {Width - 40, 44});
    card->icon = CreateEmoji("Icon", face, FALLBACK_SPRITE);
    card->icon->raycastTarget = false;
    RectTransform::Of(card->icon->node())->Anchor({0.5f, 0}, {0, 54}, {128, 128});

    card->claimButton = CreateTownButton("Claim Button", slot, "Claim", 42);
    RectTransform::Of(card->claimButton->node())->Anchor({0.5f, 0}, {0, HEIGHT - 28}, {200, 76});
    // The handler holds a Ref, not the raw pointer, so a click that arrives after the card is gone
    // does nothing.
    card->claimButton->onClick.Subscribe([self = Ref<UISpawnerRewardCard>(card)] {
        if (auto* c = self.get()) c->OnClaimClicked();
    });
    return card;
}

void UISpawnerRewardCard::Setup(const SpawnerQueueEntry& entry, std::function<void()> onClaimed) {
    typeId_ = entry.TypeId;
    // A grade of 0 or below becomes 1, so an entry with grade 0 is looked up and reported as grade
    // 1.
    grade_ = std::max(1, entry.Grade);
    onClaimed_ = std::move(onClaimed);
    if (const ItemSprite* sprite = SpriteOf(typeId_, grade_)) {
        icon->emoji = sprite->emoji;
        icon->emojiTint = sprite->tint;
    }
    claimButton->interactable = true;
    SetTownButtonInteractable(claimButton, true);
    // The counter is read before it grows: the first Setup sees 0 and stays still, the second sees
    // 1 and bounces the icon.
    if (setups_++ > 0) BounceAnimation::Play(RectTransform::Of(icon->node()), icon->LifeToken());
}

bool UISpawnerRewardCard::Ready() const { return claimButton && claimButton->interactable && !exiting_; }

void UISpawnerRewardCard::OnClaimClicked() {
    if (!claimButton->interactable || exiting_) return;
    TaskController* tasks = TaskController::Instance;
    if (!tasks) return;
    engine::Audio::Instance().Play("button_sound");
    // Closed before the claim, not after it: the claim can run Setup on this same card, and
    // closing the button afterwards would lock the entry just set up.
    claimButton->interactable = false;
    // Measured before the claim, because the claim may already send this card on its way out.
    const Vec2 from = CanvasCenter(icon->node());
    // An empty catalogue for the claim's reference parameter to bind to when there is no merge
    // controller.
    static const MergeDatabase kNoCatalogue;
    MergeController* merge = MergeController::Instance;
    // The claim pops the queue when it places or drops the entry, and the panel sets this card
    // up with the next entry (or lets it go) inside that call.
    const ClaimResult result =
        ClaimTopSpawner(tasks->SpawnerQueue(), merge ? merge->grid : nullptr, merge ? merge->database : kNoCatalogue);
    switch (result.status) {
        case ClaimResult::Status::NoSpace:
            // The entry stays in the queue, so the button opens again and the player can retry
            // after freeing a cell.
            claimButton->interactable = true;
            if (auto* texts = FloatingTextController::instance)
                texts->SpawnFloatingText(ClaimResult::kNoSpaceFloatingText, ClaimResult::kNoSpaceText, from);
            break;
        case ClaimResult::Status::Placed:
            // The button is left as the claim left it: open if Setup ran for a next entry, still
            // closed if the queue ran dry and the card is leaving.
            if (merge && merge->grid) FlyToTarget(result.spawned, result.cell, from);
            break;
        case ClaimResult::Status::Dropped:
        case ClaimResult::Status::Nothing:
            claimButton->interactable = true;
            break;
    }
    if (result.status == ClaimResult::Status::Placed || result.status == ClaimResult::Status::Dropped)
        if (onClaimed_) onClaimed_();
}

void UISpawnerRewardCard::FlyToTarget(MergeFieldObject* spawned, const GridPosition& cell, Vec2 fromCanvas) {
    MergeGrid* grid = MergeController::Instance ? MergeController::Instance->grid : nullptr;
    if (!grid || !spawned) return;
    // Shared by the two routes to landing, the end of the tween and the delayed call. Whichever
    // comes first sets it and the other returns early. With the default flight of 0.5 seconds the
    // delayed call comes at 0.55, so it normally finds the work done.
    auto done = std::make_shared<bool>(false);
    auto land = [object = Ref<MergeFieldObject>(spawned), done] {
        MergeFieldObject* landed = object.get();
        if (!landed || *done) return;
        *done = true;
        landed->SetVisualVisible(true);
        ClientOrderHighlightController::RefreshLive();
        if (auto* rt = RectTransform::Of(landed->node()))
            engine::ui::Particles::Instance().Play("Appear", rt->worldRect().Center());
    };
    MergeFlyingIcon* flying = grid->SpawnFlyingIcon();
    if (!flying) {
        // Without an icon there is nothing to animate, so the spawner is revealed at once.
        land();
        return;
    }
    flying->ShowObject(spawned, grid->cellSize);
    auto* rt = RectTransform::Of(flying->node());
    const float scale = UISystem::ScaleOf(grid->iconLayer);
    // The card's centre is multiplied by the icon layer's UI scale before it is turned into that
    // layer's coordinates: at scale 2, a centre of (100, 40) goes in as (200, 80).
    const Vec2 start = grid->WorldToIconAnchoredPosition(fromCanvas * scale);
    const Vec2 end = grid->GetIconAnchoredPosition(cell);
    rt->anchoredPosition = start;
    engine::Audio::Instance().Play("item_flying");
    // The flight belongs to the board, not to this card: the card may leave (its queue is empty)
    // while the spawner is still in the air.
    engine::tween::TweenManager::Instance()
        .To([rt] { return rt->anchoredPosition; }, [rt](Vec2 p) { rt->anchoredPosition = p; }, end, flightDuration)
        .SetEase(engine::tween::Ease::OutCubic)
        .SetTarget(rt)
        .SetLink(flying->LifeToken())
        .OnComplete([icon = Ref<MergeFlyingIcon>(flying), land] {
            if (auto* i = icon.get()) i->Release();
            land();
        });
    // Should the icon go before it lands, the spawner still shows.
    engine::tween::TweenManager::Instance().DelayedCall(flightDuration + 0.05f, land).SetLink(spawned->LifeToken());
}

}  // namespace game
