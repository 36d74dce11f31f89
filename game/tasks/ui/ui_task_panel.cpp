/*
 * Keeps the strip of cards in step with the active tasks, the spawner queue and the buildings that
 * can be upgraded. While the panel is enabled, Subscribe ties the task, currency, upgrade and
 * queue events to Refresh, RefreshSpawnerCard and RefreshHammerCard. These compare the live state
 * with the Refs held here, create the cards that are missing and send off those no longer wanted.
 * The panel forgets a card once its exit starts, so a new one can be made while the old one still
 * slides out.
 */
#include "game/tasks/ui/ui_task_panel.h"

#include <algorithm>

#include "engine/platform/audio.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/widgets.h"
#include "game/economy/currency_controller.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/ui/ui_client_order_card.h"
#include "game/tasks/ui/ui_hammer_card.h"
#include "game/tasks/ui/ui_placeholder_card.h"
#include "game/tasks/ui/ui_spawner_reward_card.h"
#include "game/town/building_controller.h"
#include "game/town/zone_controller.h"

namespace game {

using namespace engine::ui;

UITaskPanel* UITaskPanel::Create(engine::Node* parent) {
    ScrollRect* view = CreateScrollView("Task Panel", parent, false);
    RectTransform::Of(view->node())->Stretch();
    view->movementType = ScrollRect::MovementType::Clamped;
    engine::Node* content = view->content->node();
    if (auto* group = content->GetComponent<HorizontalOrVerticalLayoutGroup>()) {
        group->spacing = 6;
        group->padding = Padding{18, 18, 12, 0};  // room above for the hammer's bounce
    }
    // Created inactive, so that the panel is wired before its first OnEnable.
    view->node()->SetActive(false);
    auto* panel = view->node()->AddComponent<UITaskPanel>();
    panel->scroll = view;
    panel->cards = content;
    view->node()->SetActive(true);
    return panel;
}

UIClientOrderCard* UITaskPanel::FindOrderCard(const std::string& taskId) {
    if (!Instance) return nullptr;
    // A card that was destroyed elsewhere gives a null Ref; the cast then yields null too and the
    // entry is skipped.
    for (auto& [task, card] : Instance->taskCards_)
        if (auto* order = dynamic_cast<UIClientOrderCard*>(card.get()))
            if (order->Id() == taskId) return order;
    return nullptr;
}

UISpawnerRewardCard* UITaskPanel::ActiveSpawnerCard() { return Instance ? Instance->spawnerCard_.get() : nullptr; }

UIHammerCard* UITaskPanel::ActiveHammerCard() { return Instance ? Instance->hammerCard_.get() : nullptr; }

void UITaskPanel::ResetForTests() {
    OnClientOrderCardCreated.Clear();
    OnHammerClicked.Clear();
}

void UITaskPanel::OnEnable() {
    Instance = this;
    if (!cards) return;
    Subscribe();
    // Without a controller the refresh is left to LateUpdate, which notices when one appears.
    if (TaskController::Instance) Refresh();
    RefreshHammerCard();
}

// Only the events are dropped. The cards and their Refs stay, and the refreshes after the next
// OnEnable bring them up to date.
void UITaskPanel::OnDisable() { Unsubscribe(); }

// A task controller that starts after the panel and adds nothing (a zone without orders) raises
// no event, yet its queue may hold saved spawners: the panel catches up on the next frame.
void UITaskPanel::LateUpdate() {
    // With no controller both sides are null and nothing happens. When one starts or is replaced
    // they differ, and Refresh makes them equal again by following the new queue, so this does not
    // repeat every frame.
    if (subscribed_ && queueOwner_.get() != TaskController::Instance) Refresh();
}

void UITaskPanel::OnDestroy() {
    Unsubscribe();
    // Another panel may have taken Instance in its own OnEnable; only the current holder clears
    // it.
    if (Instance == this) Instance = nullptr;
}

void UITaskPanel::Subscribe() {
    if (subscribed_) return;
    subscribed_ = true;
    auto self = Ref<UITaskPanel>(this);
    tasksChanged_ = TaskController::OnTasksChanged.Subscribe([self] {
        if (auto* p = self.get()) p->Refresh();
    });
    // Currency changes are followed only if that controller is already up. Otherwise the token
    // stays empty, which Unsubscribe checks for.
    if (CurrencyController::IsInitialized())
        currency_ = CurrencyController::SubscribeGlobalCallback([self](Currency*, int32_t) {
            if (auto* p = self.get()) p->RefreshHammerCard();
        });
    upgrade_ = BuildingController::OnUpgradeCompleted.Subscribe([self](const ZoneData&, const std::string&, int32_t) {
        if (auto* p = self.get()) p->RefreshHammerCard();
    });
    EnsureQueueSubscription();
}

void UITaskPanel::Unsubscribe() {
    if (!subscribed_) return;
    subscribed_ = false;
    TaskController::OnTasksChanged.Unsubscribe(tasksChanged_);
    if (currency_ && CurrencyController::IsInitialized()) CurrencyController::UnsubscribeGlobalCallback(currency_);
    BuildingController::OnUpgradeCompleted.Unsubscribe(upgrade_);
    // The Ref is null once the controller is destroyed, and its queue went with it, so there is
    // nothing left to unsubscribe from.
    if (TaskController* owner = queueOwner_.get()) owner->SpawnerQueue().OnChanged.Unsubscribe(queue_);
    tasksChanged_ = currency_ = upgrade_ = queue_ = {};
    queueOwner_.reset();
}

// The task controller may start after the panel (or be replaced); the queue it owns is followed
// from the first refresh that finds it.
void UITaskPanel::EnsureQueueSubscription() {
    TaskController* live = TaskController::Instance;
    // Cheap to call from every refresh: it returns at once when the followed owner is still the
    // live one. The subscribed_ test keeps a disabled panel from hooking itself to a queue.
    if (!subscribed_ || queueOwner_.get() == live) return;
    if (TaskController* old = queueOwner_.get()) old->SpawnerQueue().OnChanged.Unsubscribe(queue_);
    queue_ = {};
    queueOwner_.reset(live);
    if (!live) return;
    queue_ = live->SpawnerQueue().OnChanged.Subscribe([self = Ref<UITaskPanel>(this)] {
        if (auto* p = self.get()) p->RefreshSpawnerCard();
    });
}

void UITaskPanel::Remove(UITaskCard* card) {
    if (!card) return;
    // The exit takes time and the node may be destroyed by other means meanwhile, so the end of
    // the exit checks a Ref.
    card->PlayExit([ref = Ref<UITaskCard>(card)] {
        if (auto* c = ref.get()) engine::Node::Destroy(c->node());
    });
}

void UITaskPanel::Refresh() {
    EnsureQueueSubscription();
    TaskController* tasks = TaskController::Instance;
    // Stands in for the task list when there is no controller, so the pass below then removes
    // every task card.
    static const std::vector<std::shared_ptr<ITask>> kNone;
    const auto& active = tasks ? tasks->ActiveTasks() : kNone;

    // Tasks are matched by address, not by id. With cards for A and B and active tasks B and C, A
    // leaves here, B stays, and the loop below adds C. An entry whose card has been destroyed is
    // erased even if its task is still active, so that the loop builds a new card.
    std::erase_if(taskCards_, [&](const std::pair<const ITask*, Ref<UITaskCard>>& entry) {
        const bool still = std::any_of(active.begin(), active.end(),
                                       [&](const std::shared_ptr<ITask>& t) { return t.get() == entry.first; });
        if (still && entry.second) return false;
        Remove(entry.second.get());
        return true;
    });

    for (const auto& task : active) {
        if (!task) continue;
        const bool shown = std::any_of(taskCards_.begin(), taskCards_.end(),
                                       [&](const auto& entry) { return entry.first == task.get(); });
        if (shown) continue;
        UITaskCard* card = nullptr;
        if (auto order = std::dynamic_pointer_cast<ClientOrderTask>(task)) {
            auto* orderCard = UIClientOrderCard::Create(cards, order);
            // Raised before the card is recorded below, so a listener should use the card it is
            // handed: FindOrderCard does not find it yet.
            OnClientOrderCardCreated.Invoke(task.get(), orderCard);
            card = orderCard;
        } else if (auto placeholder = std::dynamic_pointer_cast<PlaceholderTask>(task)) {
            card = UIPlaceholderCard::Create(cards, placeholder);
        }
        if (!card) continue;  // a kind of task the strip has no card for
        taskCards_.emplace_back(task.get(), card);
        card->PlayEnter();
    }
    RefreshSpawnerCard();
}

void UITaskPanel::RefreshSpawnerCard() {
    EnsureQueueSubscription();
    TaskController* tasks = TaskController::Instance;
    const bool pending = tasks && tasks->SpawnerQueue().HasPending();
    if (!pending) {
        if (UISpawnerRewardCard* card = spawnerCard_.get()) {
            // Forgotten before the exit starts, so an entry queued during the slide gets a fresh
            // card and not the one that is leaving.
            spawnerCard_.reset();
            Remove(card);
        }
        return;
    }
    UISpawnerRewardCard* card = spawnerCard_.get();
    if (!card) {
        card = UISpawnerRewardCard::Create(cards);
        card->node()->SetAsFirstSibling();
        spawnerCard_ = card;
        card->PlayEnter();
    }
    // Peek is dereferenced without a check, which holds because HasPending was true above. An
    // existing card is reused, and Setup opens its button again.
    card->Setup(*tasks->SpawnerQueue().Peek(), [] {});
}

void UITaskPanel::RefreshHammerCard() {
    const ZoneData* zone = ZoneController::IsInitialized() ? ZoneController::CurrentZone() : nullptr;
    // True when at least one building of the current zone has a step left that the player's coins
    // can pay for.
    const bool can = zone && BuildingController::IsInitialized() && BuildingController::CanUpgradeAnyBuilding(zone);
    if (can) {
        ShowHammerCard();
        return;
    }
    if (UIHammerCard* card = hammerCard_.get()) {
        hammerCard_.reset();
        Remove(card);
    }
}

void UITaskPanel::ShowHammerCard() {
    // Currency and upgrade events lead here repeatedly while an upgrade is affordable; without
    // this test each would play the sound and add another card.
    if (hammerCard_ || !cards) return;
    engine::Audio::Instance().Play("building_available");
    UIHammerCard* card = UIHammerCard::Create(cards);
    UISpawnerRewardCard* spawner = spawnerCard_.get();
    // The hammer card goes right behind the spawner card: with the spawner at index 0 it takes 1,
    // and without a spawner it takes 0.
    card->node()->SetSiblingIndex(spawner ? spawner->node()->SiblingIndex() + 1 : 0);
    card->onClick = [] {
        engine::Audio::Instance().Play("button_sound");
        OnHammerClicked.Invoke();
    };
    hammerCard_ = card;
    card->PlayEnter();
}

std::vector<UITaskCard*> UITaskPanel::Cards() const {
    std::vector<UITaskCard*> out;
    if (!cards) return out;
    // Read from the node's children and not from taskCards_, so the result follows the order on
    // screen and includes the spawner and hammer cards.
    for (const auto& child : cards->children()) {
        if (child->IsDestroyed()) continue;
        auto* card = child->GetComponent<UITaskCard>();
        if (card && !card->IsExiting()) out.push_back(card);
    }
    return out;
}

}  // namespace game
