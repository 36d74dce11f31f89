#pragma once
#include <string_view>

#include "game/sdk/sdk_service_contracts.h"

namespace game {

// What a refused gift code means to the player. The host's error codes are exact; a refusal
// by the backend itself often says why only in its message, in English or in Chinese, so
// those are read by fragments.
struct RedeemErrorMap {
    // Anything not listed, no code included, is Unknown.
    static RedeemFailure FromErrorCode(std::string_view errorCode, std::string_view message);
    // A "SERVER_REJECTED" message, matched without regard to letter case.
    static RedeemFailure FromServerMessage(std::string_view message);
    // The player's text for a failure.
    static std::string_view CopyFor(RedeemFailure failure);
};

}  // namespace game
