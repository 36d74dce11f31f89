#pragma once
#include "engine/core/event.h"

namespace game {

// The moments worth an immediate cloud upload rather than the host's debounced one: a building
// upgrade completed ("building_upgrade"), a zone completed ("zone_completed"), every order of the
// zone done ("tasks_complete") and a zone change ("zone_changed"). Each asks SdkSaveBridge::SaveNow,
// which does nothing while the host is not ready.
//
// The events live in the town and the tasks, which the host bridge's layer may not include, so
// Register installs these subscriptions as the bridge's milestone hook: SdkSaveBridge::Attach
// and Detach then run them. Main thread only.
class CloudSaveMilestones {
public:
    // Installs the hook; calling it again is harmless.
    static void Register();

    static void Attach();
    static void Detach();
    static bool IsAttached() { return attached_; }

private:
    static inline bool attached_ = false;
    static inline engine::Subscription upgrade_;
    static inline engine::Subscription zoneCompleted_;
    static inline engine::Subscription tasksComplete_;
    static inline engine::Subscription zoneChanged_;
};

}  // namespace game
