/*
 * Turns a refused redemption into a RedeemFailure, and that into the text the player sees. Exact
 * error codes are looked up in a table, while SERVER_REJECTED is passed on to FromServerMessage,
 * which lower-cases the message and returns the failure of the first fragment group that matches.
 * CopyFor is the last step and gives several failures one general text.
 */
#include "game/commerce/redeem_error_map.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include "game/sdk/sdk_copy.h"

namespace game {

namespace {

// Compares bytes directly, so the result does not depend on the locale. The bytes of a multi-byte
// UTF-8 character lie outside 'A' to 'Z' and pass unchanged.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Fragments must be written in lower case, because the text has been lowered before the search.
bool ContainsAny(const std::string& text, std::initializer_list<std::string_view> fragments) {
    for (std::string_view fragment : fragments)
        if (text.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace

RedeemFailure RedeemErrorMap::FromErrorCode(std::string_view errorCode, std::string_view message) {
    static const std::array<std::pair<std::string_view, RedeemFailure>, 12> kCodes = {{
        {"EMPTY_INPUT", RedeemFailure::EmptyInput},
        {"REDEEM_BUSY", RedeemFailure::Busy},
        {"SDK_NOT_READY", RedeemFailure::NotReady},
        {"NETWORK_ERROR", RedeemFailure::Network},
        {"AUTH_NETWORK", RedeemFailure::Network},
        {"REDEEM_INVALID_CODE", RedeemFailure::InvalidCode},
        {"ACTIVITY_UNAVAILABLE", RedeemFailure::EventClosed},
        {"UNAUTHORIZED", RedeemFailure::ServiceUnavailable},
        {"AUTH_FAILED", RedeemFailure::ServiceUnavailable},
        {"AUTH_TOKEN_EXPIRED", RedeemFailure::ServiceUnavailable},
        {"AUTH_SERVER", RedeemFailure::ServiceUnavailable},
        {"RESPONSE_INVALID", RedeemFailure::Unknown},
    }};
    // Handled ahead of the table, which has no row for it: falling through would give Unknown and
    // lose the reason in the message.
    if (errorCode == "SERVER_REJECTED") return FromServerMessage(message);
    for (const auto& [code, failure] : kCodes)
        if (code == errorCode) return failure;
    return RedeemFailure::Unknown;
}

RedeemFailure RedeemErrorMap::FromServerMessage(std::string_view message) {
    if (message.empty()) return RedeemFailure::Unknown;
    // Only ASCII letters have case; the Chinese fragments match as they are. The order matters:
    // "you have reached the usage limit reached" is a code this account used up, not a bad one.
    const std::string text = LowerAscii(message);
    if (ContainsAny(text, {"you have reached", "already used", "已达到该兑换码的使用上限"})) return RedeemFailure::AlreadyUsed;
    // A message that names two reasons takes the earlier group: "code expired, event closed" gives
    // Expired, not EventClosed.
    if (ContainsAny(text, {"expired", "已过期"})) return RedeemFailure::Expired;
    if (ContainsAny(text, {"closed", "已关闭", "活动已结束"})) return RedeemFailure::EventClosed;
    if (ContainsAny(text, {"not found", "usage limit reached", "不存在", "无效"})) return RedeemFailure::InvalidCode;
    if (ContainsAny(text, {"cannot be empty", "is empty", "不能为空"})) return RedeemFailure::EmptyInput;
    return RedeemFailure::Unknown;
}

std::string_view RedeemErrorMap::CopyFor(RedeemFailure failure) {
    switch (failure) {
        case RedeemFailure::EmptyInput: return SdkCopy::RedeemEmpty;
        case RedeemFailure::Network: return SdkCopy::RedeemNetwork;
        case RedeemFailure::InvalidCode: return SdkCopy::RedeemInvalid;
        case RedeemFailure::AlreadyUsed: return SdkCopy::RedeemAlreadyUsed;
        case RedeemFailure::Expired: return SdkCopy::RedeemExpired;
        case RedeemFailure::EventClosed: return SdkCopy::RedeemEventEnded;
        case RedeemFailure::RewardInvalid: return SdkCopy::RedeemRewardInvalid;
        // Busy, NotReady, ServiceUnavailable and Unknown are among those that land here, as does a
        // failure added later without a case of its own.
        default: return SdkCopy::RedeemFailed;
    }
}

}  // namespace game
