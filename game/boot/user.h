#pragma once
#include <string>

namespace game {

// The player's identity on this device: a random local id kept in the preference store, or a
// custom id set by another service.
class User {
public:
    static constexpr const char* LocalIdKey = "user_local_id_v1";

    static const std::string& LocalId();
    static const std::string& CustomId() { return customId_; }
    static bool HasCustomId();
    static std::string GetId();
    static void SetCustomId(const std::string& id);
    static std::string GetIdSha256Hex();
    static std::string GetIdAsGuidFromSha256();
    // Forgets what was read (tests, and a sign-out that resets the store).
    static void Reset();

private:
    static inline std::string localId_;
    static inline std::string customId_;
};

// SHA-256 of UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& text);

}  // namespace game
