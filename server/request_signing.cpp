#include "server/request_signing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "engine/core/secure_random.h"

namespace server {

namespace {

std::string Hex(const unsigned char* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xf];
    }
    return out;
}

constexpr std::string_view SigningLabel = "mergeshire/v1/request-signing";

}  // namespace

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return Hex(digest, sizeof digest);
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size)) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return Hex(digest, size);
}

std::string DeriveSigningKey(std::string_view appSecret) { return HmacSha256Hex(appSecret, SigningLabel); }

std::string CanonicalRequest(std::string_view method, std::string_view path, int64_t timestamp,
                             std::string_view nonce, std::string_view body) {
    std::string text;
    text.reserve(method.size() + path.size() + nonce.size() + 96);
    text.append(method).append("\n").append(path).append("\n").append(std::to_string(timestamp));
    text.append("\n").append(nonce).append("\n").append(Sha256Hex(body));
    return text;
}

RequestSignature SignRequest(std::string_view appId, std::string_view signingKey, std::string_view method,
                             std::string_view path, std::string_view body, int64_t nowUnix,
                             std::string_view nonce) {
    RequestSignature s;
    s.appId = appId;
    s.timestamp = std::to_string(nowUnix);
    s.nonce = nonce;
    s.signature = HmacSha256Hex(signingKey, CanonicalRequest(method, path, nowUnix, nonce, body));
    return s;
}

bool SignatureMatches(std::string_view signingKey, std::string_view method, std::string_view path,
                      int64_t timestamp, std::string_view nonce, std::string_view body,
                      std::string_view givenSignature) {
    const std::string expected = HmacSha256Hex(signingKey, CanonicalRequest(method, path, timestamp, nonce, body));
    if (givenSignature.size() != expected.size()) return false;
    return CRYPTO_memcmp(expected.data(), givenSignature.data(), expected.size()) == 0;
}

std::string NewNonce() { return engine::SecureRandom::NewId128Hex(); }

}  // namespace server
