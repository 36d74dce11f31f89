#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace game {

// One value of a telemetry pair list. Keys are values too, so that a list whose key is not text
// (or that ends on a key) is dropped pair by pair instead of being refused as a whole.
using SdkTrackValue = std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string>;

// How the game reports on the host: one log line format, hashed ids, the account id, telemetry.
class SdkDiagnostics {
public:
    static constexpr size_t MaxMessageLength = 2048;
    static constexpr size_t MaxDetailLength = 64;
    static constexpr std::string_view LinePrefix = "[PellumSDK][host] ";

    // Details are redacted (SdkRedact) before they are classified into the line.
    static void Info(std::string_view code, std::string_view detail = {});
    static void Warn(std::string_view code, std::string_view detail = {});
    static void Error(std::string_view code, std::string_view detail = {});
    // The line Info/Warn/Error would write, without writing it.
    static std::string FormatLine(std::string_view code, std::string_view detail);

    // A detail fit for one log line: single-line, trimmed, at most 64 characters.
    static std::string Classify(std::string_view raw);
    // First 4 bytes of SHA-256, lower-case hex: the only form in which an id reaches a log line.
    static std::string Hash8(std::string_view value);
    // SHA-256 of the user id as 64 lower-case hex digits; "" for no user.
    static std::string AccountId(std::string_view userId);

    // Who is signed in, as the host tells it. The host bridge installs the resolver; the host
    // state machine installs the fallback (the user id its ready event carried).
    static inline std::function<std::string()> UserIdResolver;
    static inline std::function<std::string()> HostUserIdFallback;
    static std::string CurrentUserId();
    static std::string CurrentAccountId();

    // Telemetry: `pairs` is key, value, key, value, ... Sent compact through the sink below.
    static void Track(std::string_view name, const std::vector<SdkTrackValue>& pairs);
    static std::string TrackJson(const std::vector<SdkTrackValue>& pairs);
    // Where Track sends (name, json); the host bridge installs its TrackEvent. None: dropped.
    static inline std::function<void(const std::string&, const std::string&)> TrackSink;

    // An exception's type as a log detail ("std::runtime_error"): its message may carry an id.
    static std::string TypeName(const std::exception& e);

    static void ResetForTests();
};

// Cuts UTF-8 text to at most `maxChars` code points without splitting a sequence.
std::string_view SdkCutToChars(std::string_view text, size_t maxChars);

}  // namespace game
