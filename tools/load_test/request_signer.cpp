/*
 * Signs one request with a key derived from the app secret. The constructor derives that key once,
 * and Headers() uses it on a canonical text built from the method, path, time, a nonce and the
 * body's digest. Digests are handled as lowercase hex text throughout, including the derived key.
 */
#include "tools/load_test/request_signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "engine/core/secure_random.h"

namespace tools::load_test {

namespace {

std::string Hex(const unsigned char* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        // The high half of the byte comes first, so 0x3f becomes "3f".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xf];
    }
    return out;
}

std::string HmacHex(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size)) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    return Hex(digest, size);
}

}  // namespace

// The key is the 64-character hex text itself; it is not turned back into 32 bytes before it
// signs.
RequestSigner::RequestSigner(std::string appId, std::string_view appSecret)
    : appId_(std::move(appId)), signingKey_(HmacHex(appSecret, "mergeshire/v1/request-signing")) {}

std::string RequestSigner::Sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return Hex(digest, sizeof digest);
}

std::vector<std::pair<std::string, std::string>> RequestSigner::Headers(std::string_view method,
                                                                        std::string_view path,
                                                                        std::string_view body,
                                                                        int64_t nowUnix) const {
    const std::string nonce = engine::SecureRandom::NewId128Hex();
    const std::string stamp = std::to_string(nowUnix);
    std::string canonical;
    // Order and separators are part of what is signed: four newlines, none after the body digest.
    // An empty body still contributes its SHA-256. `stamp` and `nonce` must be the same strings
    // the headers carry, or the signature would not match them.
    canonical.append(method).append("\n").append(path).append("\n").append(stamp).append("\n");
    canonical.append(nonce).append("\n").append(Sha256Hex(body));
    return {{"X-Mergeshire-App", appId_},
            {"X-Mergeshire-Timestamp", stamp},
            {"X-Mergeshire-Nonce", nonce},
            {"X-Mergeshire-Signature", HmacHex(signingKey_, canonical)}};
}

}  // namespace tools::load_test
