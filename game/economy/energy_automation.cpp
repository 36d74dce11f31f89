/*
 * Publishes the energy state to automation, or null while no controller exists; secondsUntilNext
 * is 0 at or above the maximum, so it must be read together with current and max.
 */
#include "engine/automation/automation_state.h"
#include "game/economy/energy_controller.h"

namespace game {

void RegisterEnergyAutomation() {
    engine::automation::AutomationState::Register("energy", []() -> nlohmann::json {
        if (!EnergyController::IsInitialized()) return nullptr;
        return {
            {"current", EnergyController::Current()},
            {"max", EnergyController::Max()},
            {"regenIntervalSeconds", EnergyController::RegenIntervalSeconds()},
            {"secondsUntilNext", EnergyController::GetSecondsUntilNext()},
            {"firstTimeFree", EnergyController::IsEnergyFirstTimeFree()},
        };
    });
}

}  // namespace game
