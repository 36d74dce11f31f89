#pragma once
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "game/core/ref.h"
#include "game/tutorial/task_card_hint_tutorial.h"

namespace engine::ui {
class Button;
}

namespace game {

class TaskController;

// Points the player at the claim button of the spawner card when rewards wait to be placed on
// the board, until the player first presses it on the highlighted card.
class SpawnerRewardTutorial : public TaskCardHintTutorial {
public:
    static constexpr const char* CLASS_NAME = "SpawnerRewardTutorial";
    static constexpr const char* DEFAULT_HINT_TEXT = "Your rewards will be here. Tap to place them on the board.";

    SpawnerRewardTutorial() { hintText = DEFAULT_HINT_TEXT; }
    std::string ClassName() const override { return CLASS_NAME; }

protected:
    UITaskCard* ActiveCard() const override;
    engine::ui::RectTransform* PointTarget(UITaskCard* card) const override;
    // The card with its claim button, which hangs below the card's face.
    std::vector<engine::ui::RectTransform*> SpotlightElements(UITaskCard* card) const override;
    void SubscribeEvents() override;
    void UnsubscribeEvents() override;
    void RefreshEvents() override;
    void OnHighlightShown(UITaskCard* card) override;
    void OnHighlightHidden() override;

private:
    // The queue lives with the task controller, which may come up after the hint started.
    void FollowQueue();

    Ref<TaskController> queueOwner_;
    engine::Subscription queue_;
    Ref<engine::ui::Button> watchedClaim_;
    engine::Subscription claimed_;
};

}  // namespace game
