/*
 * Settles which id names the player and derives two fixed forms of it from SHA-256. GetId()
 * prefers the custom id and falls back to the local one; both derived forms start from GetId(), so
 * they change when a custom id is set.
 */
#include "game/boot/user.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdio>

#include "engine/core/prefs.h"
#include "engine/core/secure_random.h"

namespace game {

namespace {

std::array<unsigned char, 32> Sha256(const std::string& text) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

std::string Sha256Hex(const std::string& text) {
    auto d = Sha256(text);
    std::string out;
    out.reserve(64);
    char buf[3];
    for (unsigned char c : d) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

const std::string& User::LocalId() {
    if (!localId_.empty()) return localId_;
    localId_ = engine::Prefs::GetString(LocalIdKey);
    if (localId_.empty()) {
        // Flushed at once: an id lost before it reached the store would be replaced by a different
        // one at the next start.
        localId_ = engine::SecureRandom::NewId128Hex();
        engine::Prefs::SetString(LocalIdKey, localId_);
        engine::Prefs::Flush();
    }
    return localId_;
}

bool User::HasCustomId() { return !Trim(customId_).empty(); }

std::string User::GetId() { return HasCustomId() ? customId_ : LocalId(); }

// A blank id is stored as empty, which hands GetId() back to the local id.
void User::SetCustomId(const std::string& id) { customId_ = Trim(id); }

std::string User::GetIdSha256Hex() { return Sha256Hex(GetId()); }

std::string User::GetIdAsGuidFromSha256() {
    auto d = Sha256(GetId());
    // The first three fields are read little-endian: digest bytes 01 02 03 04 print as 04030201.
    uint32_t a = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
    uint16_t b = static_cast<uint16_t>(d[4] | (d[5] << 8));
    uint16_t c = static_cast<uint16_t>(d[6] | (d[7] << 8));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", a, b, c, d[8], d[9], d[10],
                  d[11], d[12], d[13], d[14], d[15]);
    return buf;
}

// Clears memory only; the next LocalId() reads the preference store again.
void User::Reset() {
    localId_.clear();
    customId_.clear();
}

}  // namespace game
