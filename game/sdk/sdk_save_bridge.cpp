/*
 * Merges bursts of completed saves into one posted dirty notice. OnSaved posts it, and
 * SendDirtyNotice either delivers it or sets remembered_ when the host is not ready. A later state
 * change to ready feeds a remembered notice back through OnSaved, so the host is not called from
 * inside its own state callback.
 */
#include "game/sdk/sdk_save_bridge.h"

#include <utility>

#include "game/core/main_thread_queue.h"
#include "game/save/save_controller.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_diagnostics.h"

namespace game {

void SdkSaveBridge::Attach() {
    Detach();
    attached_ = true;
    life_ = std::make_shared<int>(0);
    savedToken_ = SaveController::OnSaved.Subscribe([] { OnSaved(); });
    stateToken_ = SdkHost::AddStateChanged([](SdkHostState) {
        if (remembered_ && SdkHost::IsReady()) OnSaved();
    });
    if (attachMilestones_) attachMilestones_();
}

void SdkSaveBridge::Detach() {
    // Runs on every Detach, including the one that opens the first Attach, so the hook must cope
    // with nothing being attached.
    if (detachMilestones_) detachMilestones_();
    if (savedToken_) SaveController::OnSaved.Unsubscribe(savedToken_);
    savedToken_ = {};
    if (stateToken_) SdkHost::RemoveStateChanged(stateToken_);
    stateToken_ = 0;
    life_.reset();
    attached_ = false;
    queued_ = false;
    remembered_ = false;
}

void SdkSaveBridge::OnSaved() {
    if (queued_ || !life_) return;  // one notice per frame is enough; the host debounces anyway
    queued_ = true;
    MainThread().Post(std::weak_ptr<const void>(life_), [] { SendDirtyNotice(); });
}

void SdkSaveBridge::SendDirtyNotice() {
    // Cleared before the readiness test, so a later save can post again even if this notice is
    // only remembered.
    queued_ = false;
    if (!SdkHost::IsReady()) {
        remembered_ = true;
        return;
    }
    remembered_ = false;
    SdkBridge::MarkCloudDirty(LocalSaveReason);
}

void SdkSaveBridge::SaveNow(const std::string& reason) {
    if (!SdkHost::IsReady()) return;
    SdkBridge::SaveCloudNow(reason);
    SdkDiagnostics::Track("host_cloud_save_requested", {std::string("reason"), reason});
}

void SdkSaveBridge::SetMilestoneHook(std::function<void()> attach, std::function<void()> detach) {
    attachMilestones_ = std::move(attach);
    detachMilestones_ = std::move(detach);
}

void SdkSaveBridge::ResetForTests() { Detach(); }

}  // namespace game
