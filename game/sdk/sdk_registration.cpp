/*
 * Registers the SDK through SdkAutomation and resets its parts one by one for tests.
 */
#include "game/sdk/sdk_registration.h"

#include "game/sdk/pellum_sdk_vantor.h"
#include "game/sdk/sdk_automation.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_save_bridge.h"
#include "game/sdk/sdk_services.h"

namespace game {

void ResetSdkForTests() {
    // Each part clears its own state, so a new part needs its own call here.
    SdkSaveBridge::ResetForTests();
    SdkHost::ResetForTests();
    SdkBridge::ResetForTests();
    SdkAutomation::ResetForTests();
    PellumSdkVantor::ResetForTests();
    ResetSdkServicesForTests();
}

void RegisterSdk() { SdkAutomation::Register(); }

}  // namespace game
