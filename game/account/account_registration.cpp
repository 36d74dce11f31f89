#include "game/account/account_registration.h"

#include "engine/automation/automation_state.h"
#include "game/account/account_automation.h"
#include "game/account/account_logout_flow.h"
#include "game/account/cloud_save_milestones.h"
#include "game/account/sdk_init_module.h"
#include "game/account/sdk_local_save_owner.h"
#include "game/account/sdk_snapshot_source.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/sdk/sdk_automation.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_startup_window.h"
#include "game/ui/pages/ui_settings.h"

namespace game {

void RegisterAccount() {
    RegisterSdkInitModule();
    CloudSaveMilestones::Register();
    UISettings::signOut = [] { AccountLogoutFlow::RequestSignOut(); };
    UISettings::signOutRunning = [] { return AccountLogoutFlow::IsRunning() || AccountLogoutFlow::IsRebuilding(); };
    AccountAutomation::Register();
    SdkRuntime::OnForegrounded = [] { SdkStoreCatalog::NotifyAppForegrounded(); };
    // Found to be another account's save after the start-up window closed: only a start from the
    // boot entry may set it aside.
    SdkLocalSaveOwner::OnRebuildRequired = [] { AccountLogoutFlow::RebuildForAccountIsolation(); };
    // {"cmd":"host","op":"start"} is the retry button for scripts.
    SdkAutomation::RequestStart = [] {
        if (!SdkInitModule::WaitingForRetry()) return false;
        SdkInitModule::RequestRetry();
        return true;
    };
    // {"cmd":"signOut"}: what the settings page's row does.
    engine::automation::AutomationState::RegisterCommand("signOut", [](const nlohmann::json&) -> nlohmann::json {
        AccountLogoutFlow::RequestSignOut();
        return {{"ok", true}, {"running", AccountLogoutFlow::IsRunning()}};
    });
}

void ResetAccountForTests() {
    UISettings::signOut = nullptr;
    UISettings::signOutRunning = nullptr;
    SdkSnapshotSource::ResetForTests();
    SdkRuntime::OnForegrounded = nullptr;
    AccountLogoutFlow::ResetForTests();
    SdkLocalSaveOwner::OnRebuildRequired = nullptr;
    SdkInitModule::ResetForTests();
    SdkStartupWindow::ResetForTests();
}

}  // namespace game
