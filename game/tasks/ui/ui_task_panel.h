#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/core/ref.h"

namespace engine::ui {
class ScrollRect;
}

namespace game {

class ITask;
class TaskController;
class UIClientOrderCard;
class UIHammerCard;
class UISpawnerRewardCard;
class UITaskCard;

// The strip of cards above the board: one card per active order (or placeholder) in the order
// the task controller lists them, the spawner card first while rewards wait to be placed, and
// the hammer card while a building of the current zone can be rebuilt. Cards slide in and out;
// the panel only shows, every rule is the task controller's.
class UITaskPanel : public engine::Component {
public:
    static inline UITaskPanel* Instance = nullptr;
    static inline engine::Event<ITask*, UIClientOrderCard*> OnClientOrderCardCreated;
    // The hammer card was tapped: the scene opens the town's building list.
    static inline engine::Event<> OnHammerClicked;

    // The panel node is "Task Panel" (a horizontal scroll view); the cards are in
    // "Task Panel/Viewport/Content".
    static UITaskPanel* Create(engine::Node* parent);

    static UIClientOrderCard* FindOrderCard(const std::string& taskId);
    static UISpawnerRewardCard* ActiveSpawnerCard();
    static UIHammerCard* ActiveHammerCard();

    engine::ui::ScrollRect* scroll = nullptr;
    engine::Node* cards = nullptr;

    void Refresh();
    void RefreshSpawnerCard();
    void RefreshHammerCard();
    void ShowHammerCard();
    // The cards in strip order, without those on their way out.
    std::vector<UITaskCard*> Cards() const;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnDestroy() override;

    // The panel's process-wide events, for tests.
    static void ResetForTests();

private:
    void Subscribe();
    void Unsubscribe();
    void EnsureQueueSubscription();
    static void Remove(UITaskCard* card);

    std::vector<std::pair<const ITask*, Ref<UITaskCard>>> taskCards_;
    Ref<UISpawnerRewardCard> spawnerCard_;
    Ref<UIHammerCard> hammerCard_;
    bool subscribed_ = false;
    engine::Subscription tasksChanged_, currency_, upgrade_, queue_;
    Ref<TaskController> queueOwner_;
};

}  // namespace game
