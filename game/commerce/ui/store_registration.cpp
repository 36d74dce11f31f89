/*
 * Registration goes straight to the store's automation, and the reset puts back two pieces of
 * static state, the button lock and the popup's hook.
 */
#include "game/commerce/ui/store_registration.h"

#include "game/commerce/ui/open_store_button.h"
#include "game/commerce/ui/store_automation.h"
#include "game/economy/ui/ui_recover_energy.h"

namespace game {

void RegisterStoreScreen() { RegisterStoreAutomation(); }

void ResetStoreScreenForTests() {
    OpenStoreButton::SetLocked(false);
    UIRecoverEnergy::openStoreOverlay = nullptr;
}

}  // namespace game
