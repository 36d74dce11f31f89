/*
 * Publishes the balances to automation as an object from currency name to full amount, or null
 * while no controller exists, and registers the energy section in the same call.
 */
#include "engine/automation/automation_state.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"

namespace game {

void RegisterEconomyAutomation() {
    engine::automation::AutomationState::Register("currencies", []() -> nlohmann::json {
        if (!CurrencyController::IsInitialized()) return nullptr;
        nlohmann::json out = nlohmann::json::object();
        for (Currency* c : CurrencyController::Currencies()) out[CurrencyTypeName(c->Type())] = c->Amount();
        return out;
    });
    RegisterEnergyAutomation();
}

}  // namespace game
