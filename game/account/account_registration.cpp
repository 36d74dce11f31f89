#include "game/account/account_registration.h"

#include "game/account/sdk_init_module.h"
#include "game/sdk/sdk_automation.h"
#include "game/sdk/sdk_startup_window.h"

namespace game {

void RegisterAccount() {
    RegisterSdkInitModule();
    // {"cmd":"host","op":"start"} is the retry button for scripts.
    SdkAutomation::RequestStart = [] {
        if (!SdkInitModule::WaitingForRetry()) return false;
        SdkInitModule::RequestRetry();
        return true;
    };
}

void ResetAccountForTests() {
    SdkInitModule::ResetForTests();
    SdkStartupWindow::ResetForTests();
}

}  // namespace game
