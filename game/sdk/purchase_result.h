#pragma once
// What a PurchaseVerified (or ServerGrantResult) payload says, read once. Missing or mistyped
// fields read as empty, so the purchase flow refuses the payload on its own rules instead of a
// reader's exception.
#include <optional>
#include <string>
#include <string_view>

namespace game {

struct PurchaseResult {
    std::string TransactionKey;
    std::string Source = "purchase";
    std::string AuthorityMode;
    std::string ProductId;
    std::optional<std::string> RewardJson;
    std::optional<std::string> GrantId;
    std::optional<std::string> ProjectionJson;

    // Never throws. A payload that is not a JSON object, or beyond the bounds on host payloads,
    // gives the empty result.
    static PurchaseResult Parse(std::string_view payloadJson);
};

}  // namespace game
