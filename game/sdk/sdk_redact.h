#pragma once
#include <string>
#include <string_view>

namespace game {

// What a log line may not carry in the clear. Every detail the host bridge logs passes through
// Redact; texts handed back to callers (error messages they compare) do not.
class SdkRedact {
public:
    // The configured credential: its value never reaches a log line. Empty: none configured.
    static void SetCredential(std::string value);
    static void ResetForTests();

    // The credential's value becomes "[redacted]", every run of exactly 64 hex digits (an
    // account id, a token) its Hash8, and a file path its last component.
    static std::string Redact(std::string_view text);

private:
    static inline std::string credential_;
};

}  // namespace game
