#pragma once
// What the host waits for the player to decide. The game draws the terms, sign-in and payment
// screens over this state and answers through DesktopHost::AcceptTerms / ContinueAs / NewPlayer /
// LinkAccount / ChoosePayment (or the automation channel).
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct HostPrompt {
    enum class Kind { None, Terms, SignIn, Payment };
    Kind kind = Kind::None;
    std::string termsVersion;
    // Users this device holds keys for, for "Continue as …": the user id when this run has seen
    // it, else "player " and 8 hex digits of its account id. ContinueAs takes either back.
    std::vector<std::string> knownUsers;
    // Why the last choice did not sign in ("" when none), as an errorCode of the backend.
    std::string lastError;
    // The payment sheet: what is bought, its price as the catalogue shows it ("" when the
    // catalogue had none) and the gems it brings (0 when unknown).
    std::string productId;
    std::string priceText;
    int64_t gemAmount = 0;

    bool operator==(const HostPrompt&) const = default;

    static const char* KindName(Kind kind) {
        switch (kind) {
            case Kind::Terms: return "Terms";
            case Kind::SignIn: return "SignIn";
            case Kind::Payment: return "Payment";
            case Kind::None: break;
        }
        return "None";
    }
};

}  // namespace host
