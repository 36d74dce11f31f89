/*
 * Gathers the player-facing wording in a type that has no state, so a flow refers to a constant
 * and never builds an object. Static constexpr members are implicitly inline, so the header can be
 * included widely, and the views point at literals that live for the whole run.
 */
#pragma once
#include <string_view>

namespace game {

// The English texts the host flows show to the player.
struct SdkCopy {
    static constexpr std::string_view RedeemEmpty = "Enter a gift code first";
    // The general failure text, which invites another try; the reward, invalid, used, expired and
    // ended texts do not, so swapping them changes what the player is told to do.
    static constexpr std::string_view RedeemFailed = "Redeem failed. Please try again later";
    static constexpr std::string_view RedeemRewardInvalid = "Redeem failed. Reward is invalid";
    static constexpr std::string_view RedeemSuccess = "Redeemed successfully";
    static constexpr std::string_view RedeemNetwork = "Network error. Please check your connection and try again";
    static constexpr std::string_view RedeemInvalid = "This gift code is not valid";
    static constexpr std::string_view RedeemAlreadyUsed = "You have already used this gift code";
    static constexpr std::string_view RedeemExpired = "This gift code has expired";
    static constexpr std::string_view RedeemEventEnded = "This gift code event has ended";
    static constexpr std::string_view PaymentStartFailed = "Unable to start payment";
    static constexpr std::string_view PaymentCanceled = "Payment canceled";
    static constexpr std::string_view PaymentUnconfirmed = "Payment Error";
    static constexpr std::string_view PaymentDeliveryFailed = "Payment failed. Please contact Customer Support";
    static constexpr std::string_view PaymentSuccess = "Payment successful";
    static constexpr std::string_view SignOutFailed = "Sign out failed. Please retry.";
};

}  // namespace game
