#include "game/sdk/purchase_result.h"

#include <nlohmann/json.hpp>

#include "game/sdk/sdk_payload_limits.h"

namespace game {

namespace {

using Document = nlohmann::ordered_json;

std::string Compact(const Document& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string TextOr(const Document& object, const char* key, const char* fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    return it->get<std::string>();
}

// A text field that may be absent or null; any other value is kept as its JSON text so that
// the reader of the field refuses it rather than never seeing it.
std::optional<std::string> OptionalText(const Document& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return Compact(*it);
}

}  // namespace

PurchaseResult PurchaseResult::Parse(std::string_view payloadJson) {
    PurchaseResult result;
    Document document;
    std::string error;
    // The bounds log the refusal themselves, by hash and size only.
    if (!SdkPayloadLimits::Parse(payloadJson, SdkPayloadLimits::Kind::Event, document, error)) return result;
    if (!document.is_object()) return result;
    result.TransactionKey = TextOr(document, "transactionKey", "");
    result.Source = TextOr(document, "source", "purchase");
    result.AuthorityMode = TextOr(document, "authorityMode", "");
    result.ProductId = TextOr(document, "productId", "");
    result.RewardJson = OptionalText(document, "rewardJson");
    result.GrantId = OptionalText(document, "grantId");
    if (const auto it = document.find("projection"); it != document.end()) result.ProjectionJson = Compact(*it);
    return result;
}

}  // namespace game
