/*
 * Supplies the building side of a card hint: which card to point at, which page ends the hint and
 * which events are worth another try. The handlers only request a try; whether there is a card to
 * show is asked through ActiveCard.
 */
#include "game/tutorial/building_upgrade_hint_tutorial.h"

#include "game/economy/currency_controller.h"
#include "game/tasks/ui/ui_hammer_card.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/town/building_controller.h"
#include "game/town/ui/ui_building.h"

namespace game {

UITaskCard* BuildingUpgradeHintTutorial::ActiveCard() const { return UITaskPanel::ActiveHammerCard(); }

bool BuildingUpgradeHintTutorial::FinishesOnPage(std::type_index page) const {
    return page == std::type_index(typeid(UIBuilding));
}

void BuildingUpgradeHintTutorial::SubscribeEvents() {
    if (CurrencyController::IsInitialized())
        currency_ = CurrencyController::SubscribeGlobalCallback([this](Currency*, int32_t) { RequestTryShow(); });
    upgraded_ = BuildingController::OnUpgradeCompleted.Subscribe(
        [this](const ZoneData&, const std::string&, int32_t) { RequestTryShow(); });
}

void BuildingUpgradeHintTutorial::UnsubscribeEvents() {
    // An empty handle means the currency controller was not up when subscribing, so there is
    // nothing to take back.
    if (currency_ && CurrencyController::IsInitialized()) CurrencyController::UnsubscribeGlobalCallback(currency_);
    BuildingController::OnUpgradeCompleted.Unsubscribe(upgraded_);
    currency_ = upgraded_ = {};
}

}  // namespace game
