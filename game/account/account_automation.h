#pragma once
#include <nlohmann/json.hpp>

namespace game {

// The "account" and "cloud" parts of the automation state: who the device's save belongs to,
// what was set aside for other accounts, what waits to come back, and how the cloud copy stands.
// Ids appear only as SdkDiagnostics::Hash8, like in the log: a script's output is shared as
// freely as a log is. Main thread; reading the state never changes a file.
class AccountAutomation {
public:
    static void Register();
    static void Unregister();

    // {"owner", "ownerState", "quarantine", "carryOver", "startupWindowOpen", "gateOpen"}
    static nlohmann::json AccountSection();
    // {"syncState", "lastSnapshotAtUnix", "firstSyncSettled"}
    static nlohmann::json CloudSection();
};

}  // namespace game
