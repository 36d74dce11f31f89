#pragma once
#include <string>

namespace app {

struct DesktopHostFlags {
    // A standalone backend instead of the embedded one, and the CA its certificate is checked with.
    std::string backendUrl;
    std::string backendCaFile;
    // Scripted runs: the terms are accepted and this player signed in without the screens. The
    // device remembers which of its accounts a name stands for ("" = the screens wait).
    std::string player;
};

// Makes the desktop host the game's host object (created when the game first initialises the
// host), shows its terms and sign-in screens over the game, and hands it the automation
// channel's host commands. Main thread, before the first frame.
void InstallDesktopHost(const DesktopHostFlags& flags);
// Stops the host's threads and its embedded backend before the runtime goes down.
void ShutDownDesktopHost();

}  // namespace app
