#pragma once
#include <string>

#include "engine/core/event.h"
#include "game/tutorial/task_card_hint_tutorial.h"

namespace game {

class UIHammerCard;

// Points the player at the hammer card of the task strip whenever an upgrade is affordable,
// until the player first opens the building list (by the card or any other way, even during the
// first-start tutorial).
class BuildingUpgradeHintTutorial : public TaskCardHintTutorial {
public:
    static constexpr const char* CLASS_NAME = "BuildingUpgradeHintTutorial";
    static constexpr const char* DEFAULT_HINT_TEXT = "You can afford an upgrade! Tap here to go build.";

    BuildingUpgradeHintTutorial() { hintText = DEFAULT_HINT_TEXT; }
    std::string ClassName() const override { return CLASS_NAME; }

protected:
    UITaskCard* ActiveCard() const override;
    bool FinishesOnPage(std::type_index page) const override;
    // Every balance change and every finished upgrade can bring the hammer card or take it away.
    void SubscribeEvents() override;
    void UnsubscribeEvents() override;

private:
    engine::Subscription currency_;
    engine::Subscription upgraded_;
};

}  // namespace game
