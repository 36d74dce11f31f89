#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "game/sdk/sdk_host.h"

namespace game {

// Tells the host when the local save changed, so that its cloud copy follows.
//
// Every completed local save becomes one markCloudDirty("host_local_save"), sent on the next
// frame: a save completes inside commits and the host call must never run inside one. A notice
// that finds the host not ready yet is remembered and sent once the host becomes ready. Game
// milestones (an upgrade, a zone completed, every order done, a zone change) ask for an
// immediate upload through SaveNow.
//
// The milestones are raised by the town and the tasks, which this layer may not see: the module
// that may (game/account's CloudSaveMilestones) installs a hook that Attach and Detach run, so
// attaching the bridge attaches them too. Main thread only.
class SdkSaveBridge {
public:
    static constexpr const char* LocalSaveReason = "host_local_save";

    // Subscribes once: a second Attach replaces the first.
    static void Attach();
    // Removes every subscription and forgets a notice still queued or remembered: the session it
    // was for is over, and the next session's first sync reconciles the save anyway.
    static void Detach();
    static bool IsAttached() { return attached_; }

    // An immediate upload, only while the host is ready: host saveCloudNow(reason), then the
    // telemetry event "host_cloud_save_requested" with ("reason", reason).
    static void SaveNow(const std::string& reason);

    // What Attach and Detach also run (the milestone subscriptions). Either may be null.
    static void SetMilestoneHook(std::function<void()> attach, std::function<void()> detach);

    // Detaches; the hook stays, as registrations do.
    static void ResetForTests();

private:
    static void OnSaved();
    static void SendDirtyNotice();

    static inline bool attached_ = false;
    static inline bool queued_ = false;
    static inline bool remembered_ = false;
    static inline engine::Subscription savedToken_;
    static inline SdkHost::Token stateToken_ = 0;
    // Work posted to the next frame belongs to one attachment; a detach drops it.
    static inline std::shared_ptr<int> life_;
    static inline std::function<void()> attachMilestones_;
    static inline std::function<void()> detachMilestones_;
};

}  // namespace game
