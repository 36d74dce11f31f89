#include "game/account/account_logout_flow.h"

#include <memory>

#include "engine/core/crash_point.h"
#include "engine/core/node.h"
#include "engine/core/prefs.h"
#include "engine/core/real_time_hold.h"
#include "engine/core/scene_manager.h"
#include "engine/core/time.h"
#include "game/account/sdk_init_module.h"
#include "game/account/sdk_local_save_owner.h"
#include "game/account/sdk_pending_carry_over.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/redeem_flow.h"
#include "game/save/save_controller.h"
#include "game/sdk/main_thread_dispatcher.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_copy.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_save_bridge.h"
#include "game/sdk/sdk_services.h"

namespace game {

namespace {

void Tip(std::string_view message) {
    if (SdkServices::TipDisplay) SdkServices::TipDisplay(std::string(message), 2.0f);
}

bool CommerceInFlight() {
    const auto& wired = SdkInitModule::Wired();
    if (wired.purchases && wired.purchases->IsBusy()) return true;
    if (!wired.redeem) return false;
    const RedeemState state = wired.redeem->State();
    return state == RedeemState::Submitting || state == RedeemState::WaitingResult || state == RedeemState::Delivering;
}

}  // namespace

void AccountLogoutFlow::RequestSignOut() {
    if (running_ || rebuilding_) return;
    if (CommerceInFlight()) {
        // A payment or a gift code on its way would land in a save that is about to be moved.
        SdkDiagnostics::Warn("sign_out_refused", "commerce_busy");
        Tip(SdkCopy::SignOutFailed);
        return;
    }
    const std::string account = SdkDiagnostics::CurrentAccountId();
    if (account.empty() || !SdkHost::IsReady()) {
        SdkDiagnostics::Warn("sign_out_refused", "host_not_ready");
        Tip(SdkCopy::SignOutFailed);
        return;
    }
    running_ = true;
    SdkRuntime::Persistent()->Run(SignOut(account));
}

void AccountLogoutFlow::Stop(std::string_view code, std::string_view detail) {
    SdkDiagnostics::Error(code, detail);
    Tip(SdkCopy::SignOutFailed);
    running_ = false;
}

engine::Routine AccountLogoutFlow::WaitForCloudCopy(bool& saved) {
    // The upload counts once the host has asked for a snapshot after our request and settled:
    // LOADING (or DIRTY) first, then IDLE. After an ERROR the host tries again by itself (2 s,
    // 4 s, 8 s later), so a passing fault only waits for that retry; the time limit ends a cloud
    // that does not come back.
    saved = false;
    auto seen = std::make_shared<int>(0);  // 0 nothing yet, 1 uploading, 2 idle
    // Host events already on their way to the main thread tell of an earlier upload (a save
    // notice a moment ago): its IDLE must not pass for ours. The marker goes through the same
    // queue just before the request, so what the host sends after it counts and nothing before.
    auto armed = std::make_shared<bool>(false);
    const SdkHost::Token token = SdkHost::AddSdkEvent([seen, armed](const std::string& event, const auto& payload) {
        if (!*armed || event != "CloudSyncStateChanged" || !payload.is_object()) return;
        const auto it = payload.find("state");
        const std::string state = it != payload.end() && it->is_string() ? it->template get<std::string>() : "";
        if (state == "LOADING" || state == "DIRTY" || state == "MERGING") {
            if (*seen == 0) *seen = 1;
        } else if (state == "IDLE") {
            if (*seen == 1) *seen = 2;
        } else if (state == "ERROR") {
            *seen = 0;
        }
    });
    MainThreadDispatcher::Enqueue([armed] { *armed = true; });
    SdkBridge::SaveCloudNow("sign_out");
    const double deadline = engine::Time::realtimeSinceStartup() + CloudSaveTimeoutSeconds;
    // A named awaitable: GCC 12 destroys a temporary that owns something twice when it sits
    // inside a co_await expression.
    engine::WaitUntil settled([seen, deadline] {
        return *seen == 2 || !SdkHost::IsReady() ||
               engine::Time::realtimeSinceStartup() >= deadline;
    });
    co_await settled;
    SdkHost::RemoveSdkEvent(token);
    saved = *seen == 2;
}

engine::Routine AccountLogoutFlow::SignOut(std::string accountId) {
    // The host answers in real time; a headless script must not outrun it.
    const engine::RealTimeHold hold;
    // 1. Everything the player did is on disk before anything else happens. The save leaves the
    //    folder as the disk holds it, so a commit that does not land keeps the player in.
    std::string commitError;
    if (SaveController::TryCommitVerified(commitError) != AtomicSaveOutcome::Committed) {
        // The kind only: the reason may name the save's path.
        Stop("sign_out_save_failed", commitError.substr(0, commitError.find(':')));
        co_return;
    }
    // The other files the game keeps are written as they always are.
    SaveController::Save(false, false);

    // 2. The cloud copy holds it too: the next device, or this one after the sign-in, finds it.
    bool saved = false;
    engine::Routine wait = WaitForCloudCopy(saved);
    co_await wait;
    if (!saved) {
        Stop("sign_out_cloud_save_failed", "still_signed_in=True");
        co_return;
    }
    engine::CrashPoint("sign_out.cloud_saved");

    // 3. What the account is still owed waits in its carry-over file, receipts that never
    //    reached the disk included.
    std::string error;
    std::vector<RedeemReceiptRecord> undurable;
    if (const auto& redeem = SdkInitModule::Wired().redeem)
        for (const RedeemReceiptRecord& r : redeem->UndurableReceipts())
            if (r.AccountId == accountId) undurable.push_back(r);
    const bool archived = SdkPendingCarryOver::TryArchive(accountId, error) &&
                          (undurable.empty() || SdkPendingCarryOver::TryArchive(accountId, {}, undurable, {}, error));
    if (!archived) {
        Stop("sign_out_archive_failed", error);
        co_return;
    }
    engine::CrashPoint("sign_out.archived");

    // 4. Only now the host forgets the session.
    if (!SdkBridge::SignOut()) {
        if (SdkBridge::IsSignedIn()) {
            Stop("sign_out_failed", "still_signed_in=True");
            co_return;
        }
        SdkDiagnostics::Warn("sign_out_reported_failure_but_session_cleared");
    }
    engine::CrashPoint("sign_out.host_signed_out");

    // 5. The session is over: no upload, no host, and the account's files go aside whole.
    SdkSaveBridge::Detach();
    SdkHost::Stop();
    if (!engine::Prefs::Flush()) SdkDiagnostics::Warn("sign_out_prefs_flush_failed");
    if (!SdkLocalSaveOwner::TryQuarantineLocalSave(accountId, error)) {
        IsolateAndRebuild("sign_out_cleanup_failed", error, accountId);
        co_return;
    }
    const auto fs = SaveController::SaveFileSystem();
    for (const std::filesystem::path& file : SdkLocalSaveOwner::SaveFiles()) {
        if (fs->KindOf(file) != engine::FileKind::Missing) {
            IsolateAndRebuild("sign_out_cleanup_failed", "local save still present after move", accountId);
            co_return;
        }
    }
    engine::CrashPoint("sign_out.files_moved");
    SdkDiagnostics::Info("host_account_state_cleared");
    SdkLocalSaveOwner::ClearOwner();
    engine::CrashPoint("sign_out.owner_cleared");

    // 6. A fresh process for whoever comes next; where the host cannot, a fresh start in this one.
    if (!SdkBridge::SignOutAndRestart()) {
        SdkDiagnostics::Warn("sign_out_restart_unavailable");
        Rebuild();
    }
}

void AccountLogoutFlow::IsolateAndRebuild(std::string_view code, const std::string& detail,
                                          const std::string& accountId) {
    SdkDiagnostics::Error(code, detail);
    Tip(SdkCopy::SignOutFailed);
    std::string error;
    if (SdkLocalSaveOwner::TryQuarantineLocalSave(accountId, error))
        SdkDiagnostics::Warn("host_account_state_quarantined", "owner=" + SdkDiagnostics::Hash8(accountId));
    else
        SdkDiagnostics::Error("host_account_state_isolation_failed", error);
    Rebuild();
}

void AccountLogoutFlow::Rebuild() {
    rebuilding_ = true;
    SdkSaveBridge::Detach();
    SdkHost::Stop();
    SdkBridge::ResetForColdStart();
    SdkColdStartRunner::Run();
}

void AccountLogoutFlow::RebuildForAccountIsolation() {
    if (rebuilding_) return;
    Rebuild();
}

void AccountLogoutFlow::ResetSession() {
    running_ = false;
    rebuilding_ = false;
}

void AccountLogoutFlow::ResetForTests() { ResetSession(); }

namespace {

engine::Routine ColdStart(engine::Node* runner) {
    // The start-up object holds the modules; destroying it unloads them.
    if (engine::Node* boot = engine::SceneManager::Instance().FindNode("[Initializer]")) engine::Node::Destroy(boot);
    co_await engine::NextFrame();
    co_await engine::NextFrame();
    SdkDiagnostics::Info("rebuild_from_boot_entry");
    engine::SceneManager::Instance().LoadScene(0);
    co_await engine::NextFrame();
    engine::Node::Destroy(runner);
}

}  // namespace

void SdkColdStartRunner::Run() {
    engine::Node* runner = engine::Node::Create("PellumSdkColdStart");
    engine::Node::DontDestroyOnLoad(runner);
    // On the runtime's own object, which outlives the start-up object the routine destroys.
    SdkRuntime::Persistent()->Run(ColdStart(runner));
}

}  // namespace game
