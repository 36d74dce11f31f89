#pragma once
// The names and limits of the backend's API that its clients need too: routes, error codes and the
// sizes the server refuses beyond. server/API.md describes what each route takes and answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/request_signing.h"

namespace server::api {

inline constexpr const char* ServiceName = "mergeshire-server";

namespace Route {
inline constexpr const char* Health = "/v1/health";
inline constexpr const char* Legal = "/v1/legal";
inline constexpr const char* LegalAcceptances = "/v1/legal/acceptances";
inline constexpr const char* Accounts = "/v1/accounts";
inline constexpr const char* LinkCodes = "/v1/accounts/link-codes";
inline constexpr const char* Sessions = "/v1/sessions";
inline constexpr const char* Snapshot = "/v1/snapshot";
inline constexpr const char* Catalog = "/v1/catalog";
inline constexpr const char* Purchases = "/v1/purchases";
inline constexpr const char* OpenPurchases = "/v1/purchases/open";
inline constexpr const char* Redeem = "/v1/codes/redeem";
inline constexpr const char* Redemptions = "/v1/codes/redemptions";
inline constexpr const char* Telemetry = "/v1/telemetry";
inline std::string PurchaseBilling(std::string_view key) {
    return std::string(Purchases) + "/" + std::string(key) + "/billing";
}
inline std::string PurchaseFinish(std::string_view key) {
    return std::string(Purchases) + "/" + std::string(key) + "/finish";
}
}  // namespace Route

namespace ErrorCode {
inline constexpr const char* BadRequest = "BAD_REQUEST";
inline constexpr const char* AppUnknown = "APP_UNKNOWN";
inline constexpr const char* SignatureInvalid = "SIGNATURE_INVALID";
inline constexpr const char* TimestampStale = "TIMESTAMP_STALE";
inline constexpr const char* NonceReplayed = "NONCE_REPLAYED";
inline constexpr const char* SessionInvalid = "SESSION_INVALID";
inline constexpr const char* AccountKeyInvalid = "ACCOUNT_KEY_INVALID";
inline constexpr const char* NotFound = "NOT_FOUND";
inline constexpr const char* SnapshotConflict = "SNAPSHOT_CONFLICT";
inline constexpr const char* ClientPurchaseIdUsed = "CLIENT_PURCHASE_ID_USED";
inline constexpr const char* TransactionState = "TRANSACTION_STATE";
inline constexpr const char* ProductUnknown = "PRODUCT_UNKNOWN";
inline constexpr const char* PayloadTooLarge = "PAYLOAD_TOO_LARGE";
inline constexpr const char* Internal = "INTERNAL";
inline constexpr const char* RedeemInvalidCode = "REDEEM_INVALID_CODE";
inline constexpr const char* ActivityUnavailable = "ACTIVITY_UNAVAILABLE";
inline constexpr const char* ServerRejected = "SERVER_REJECTED";
}  // namespace ErrorCode

// What the billing simulator answers a START_FAILED with, in `billingErrorCode`.
namespace BillingErrorCode {
inline constexpr const char* Declined = "PAYMENT_DECLINED";
inline constexpr const char* Unavailable = "BILLING_UNAVAILABLE";
}  // namespace BillingErrorCode

inline constexpr size_t MaxRequestBytes = 17u << 20;
inline constexpr size_t MaxSnapshotTextBytes = 16u << 20;
inline constexpr size_t MaxTelemetryEvents = 500;
inline constexpr size_t MaxGiftCodeLength = 128;
inline constexpr int64_t SessionLifetimeSeconds = 30 * 24 * 3600;
inline constexpr int64_t LinkCodeLifetimeSeconds = 10 * 60;
// How far back, and how many, of an account's gift-code redemptions are listed to be sent again.
inline constexpr int64_t RedemptionWindowSeconds = 7 * 24 * 3600;
inline constexpr size_t MaxRedemptionsListed = 100;

// The first 8 hex digits of SHA-256: how logs and keys name a user or a code without showing it.
inline std::string Hash8(std::string_view text) { return Sha256Hex(text).substr(0, 8); }

}  // namespace server::api
