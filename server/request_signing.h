#pragma once
// How a request to the backend proves which app sent it, shared by the server and the clients.
//
// The app's credential never travels and is not kept: both sides derive a signing key from it
// (HMAC-SHA256 of the credential over a fixed label) and sign, per request, one canonical text:
//
//   METHOD "\n" PATH "\n" TIMESTAMP "\n" NONCE "\n" SHA256HEX(BODY)
//
// with HMAC-SHA256 under the signing key, as 64 lower-case hex digits. PATH is the request
// target without the query. The timestamp is Unix seconds; the server refuses one further than
// MaxClockSkewSeconds from its clock, and a nonce it has seen within that window.
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

inline constexpr const char* AppIdHeader = "X-Mergeshire-App";
inline constexpr const char* TimestampHeader = "X-Mergeshire-Timestamp";
inline constexpr const char* NonceHeader = "X-Mergeshire-Nonce";
inline constexpr const char* SignatureHeader = "X-Mergeshire-Signature";
inline constexpr int64_t MaxClockSkewSeconds = 300;
// Nonces are 32 lower-case hex digits (16 bytes of the system's secure random source).
inline constexpr size_t NonceLength = 32;

std::string Sha256Hex(std::string_view data);
std::string HmacSha256Hex(std::string_view key, std::string_view data);

// The key requests are signed with, derived from the app's credential: 64 hex digits.
std::string DeriveSigningKey(std::string_view appSecret);

std::string CanonicalRequest(std::string_view method, std::string_view path, int64_t timestamp,
                             std::string_view nonce, std::string_view body);

struct RequestSignature {
    std::string appId;
    std::string timestamp;
    std::string nonce;
    std::string signature;
};

// `signingKey` is DeriveSigningKey's result.
RequestSignature SignRequest(std::string_view appId, std::string_view signingKey, std::string_view method,
                             std::string_view path, std::string_view body, int64_t nowUnix,
                             std::string_view nonce);

// Constant-time comparison of the expected signature with the one given.
bool SignatureMatches(std::string_view signingKey, std::string_view method, std::string_view path,
                      int64_t timestamp, std::string_view nonce, std::string_view body,
                      std::string_view givenSignature);

// A fresh nonce from the system's secure random source.
std::string NewNonce();

}  // namespace server
