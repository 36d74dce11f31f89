#pragma once
// Signing out from the settings page. Nothing the player owns may be lost on the way: progress is
// committed and the cloud copy brought up to date first, what the account is still owed (open
// purchases, gift-code receipts, paid keys) goes to its carry-over file, and only then does the
// host sign out. The save is then moved aside (never deleted) and the game starts over for
// whoever signs in next.
//
//   refuse while a purchase or a gift code is in flight
//   → commit → cloud save now, wait (≤ 30 s) for the host's snapshot and IDLE → archive
//   → host signOut → stop the host → move the account's files aside, check none stay
//   → host signOutAndRestart (the process ends) or, when it cannot, a rebuild from the boot entry
//
// A failure before the host's sign-out keeps the player signed in with "Sign out failed. Please
// retry."; after it, the save is set aside and the game rebuilt. Main thread only.
#include <cstdint>
#include <string>

#include "engine/core/routine.h"

namespace game {

class AccountLogoutFlow {
public:
    // How long the cloud copy may take before the sign-out gives up and keeps the player in.
    static constexpr double CloudSaveTimeoutSeconds = 30;

    static void RequestSignOut();
    static bool IsRunning() { return running_; }
    static bool IsRebuilding() { return rebuilding_; }
    // Every start clears both (the start-up module calls it).
    static void ResetSession();
    // The start-up found the save to belong to another account after the window closed.
    static void RebuildForAccountIsolation();

    static void ResetForTests();

private:
    static engine::Routine SignOut(std::string accountId);
    static engine::Routine WaitForCloudCopy(bool& saved);
    static void Stop(std::string_view code, std::string_view detail);
    static void IsolateAndRebuild(std::string_view code, const std::string& detail, const std::string& accountId);
    static void Rebuild();

    static inline bool running_ = false;
    static inline bool rebuilding_ = false;
};

// Starts the game over from its boot entry: the start-up object (and the modules it holds) goes,
// then the boot scene loads again, so every module starts afresh.
class SdkColdStartRunner {
public:
    static void Run();
};

}  // namespace game
