#pragma once
#include <string>
#include <vector>

#include "engine/core/event.h"

namespace engine {
struct FileStatus;
}

namespace game {

struct SaveDamage;

// Tells the player in a toast when the save could not be read at start, or cannot be written.
// The save layer only raises its events; this is the one place that turns them into words on
// screen. A notice raised while no message view is registered waits for the next one.
class SaveNotices {
public:
    // Subscribes for the rest of the run; later calls do nothing.
    static void Install();
    // Shows what was raised while no message view was registered, in one toast.
    static void ShowPending();
    // Leaves the save events and forgets what waits (process-wide state, for tests).
    static void Uninstall();

    static std::string DamageText(const SaveDamage& damage);
    static std::string FailureText(const engine::FileStatus& status);

    // Long enough to read two sentences, and to outlast the loading screen it may first appear over.
    static constexpr float kDuration = 8.0f;

private:
    static void Show(std::string text);
    static inline std::vector<std::string> pending_;
    static inline bool installed_ = false;
    static inline engine::Subscription damaged_;
    static inline engine::Subscription failed_;
};

}  // namespace game
