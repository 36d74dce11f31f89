/*
 * Connects the economy to the rest of the game: it registers save types, reward views, init
 * modules and automation sections, and clears state that tests would otherwise pass to each other.
 * RegisterEconomyModules also brings in the energy module and RegisterEconomyAutomation the energy
 * section, so neither is called here by name.
 */
#include "game/economy/economy_registration.h"

#include <string>

#include "game/economy/currency.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/economy/experience_controller.h"
#include "game/economy/experience_save.h"
#include "game/economy/resources_save.h"
#include "game/economy/rewards_map.h"
#include "game/economy/rewards_popup.h"
#include "game/economy/ui/energy_ui_panel.h"
#include "game/economy/ui/ui_level_up_popup.h"
#include "game/economy/ui/ui_recover_energy.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"

namespace game {

void ResetEconomyForTests() {
    // The event is static and outlives any controller, so unloading the controller does not remove
    // its listeners.
    EnergyController::OnEnergyChanged.Clear();
    EnergyUIPanel::SetAddButtonLocked(false);
    UIRecoverEnergy::openStoreOverlay = nullptr;
    RewardsPopup::ResetForTests();
    ExperienceController::ResetForTests();
    ResetLevelUpPopupForTests();
}

void RegisterEconomy() {
    SaveKeyMap::Register<Currency::Save>(std::string(SaveTypeKeys::kCurrencySave));
    SaveKeyMap::Register<ResourcesSave>(std::string(SaveTypeKeys::kResourcesSave));
    SaveKeyMap::Register<ExperienceSave>(std::string(SaveTypeKeys::kExperienceSave));
    SaveKeyMap::Register<ExperiencePendingRewardsSave>(std::string(ExperiencePendingRewardsSave::TYPE_KEY));
    GeneratedRewardsMap::Register();
    RegisterEconomyModules();
    RegisterExperienceModule();
    RegisterEconomyAutomation();
    RegisterExperienceAutomation();
    RegisterLevelUpAutomation();
}

}  // namespace game
