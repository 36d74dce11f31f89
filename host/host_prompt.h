#pragma once
// What the host waits for the player to decide. The game draws the terms and sign-in screens
// over this state and answers through DesktopHost::AcceptTerms / ContinueAs / NewPlayer /
// LinkAccount (or the automation channel).
#include <string>
#include <vector>

namespace host {

struct HostPrompt {
    enum class Kind { None, Terms, SignIn };
    Kind kind = Kind::None;
    std::string termsVersion;
    // Users this device holds keys for, for "Continue as …": the user id when this run has seen
    // it, else "player " and 8 hex digits of its account id. ContinueAs takes either back.
    std::vector<std::string> knownUsers;
    // Why the last choice did not sign in ("" when none), as an errorCode of the backend.
    std::string lastError;

    bool operator==(const HostPrompt&) const = default;

    static const char* KindName(Kind kind) {
        switch (kind) {
            case Kind::Terms: return "Terms";
            case Kind::SignIn: return "SignIn";
            case Kind::None: break;
        }
        return "None";
    }
};

}  // namespace host
