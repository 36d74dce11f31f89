/*
 * Turns a code and a detail into one bounded log line, and name/value pairs into JSON for a sink.
 * The three log levels share one path: the detail is redacted, flattened and cut before the
 * platform log receives it. User ids come from replaceable resolvers and can be reduced to SHA-256
 * hex. Resolvers and sink are shared state that may be unset: a missing resolver yields an empty
 * id and a missing sink drops the event.
 */
#include "game/sdk/sdk_diagnostics.h"

#include <cxxabi.h>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "engine/core/log.h"
#include "game/sdk/sdk_redact.h"

namespace game {

namespace {

std::array<unsigned char, 32> Sha256(std::string_view text) {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// Two lowercase digits per byte, high half first: 0xA7 becomes "a7".
std::string Hex(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

bool IsTrimmedSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void Write(engine::PlatformLog::Level level, std::string_view code, std::string_view detail) {
    engine::PlatformLog::Write(level, SdkDiagnostics::FormatLine(code, detail));
}

// A resolver is outside code: whatever it throws is logged by type only, its message may carry
// the very id we are careful about.
std::string CallResolver(const std::function<std::string()>& resolver) {
    try {
        return resolver();
    } catch (const std::exception& e) {
        SdkDiagnostics::Warn("user_id_resolver_failed", SdkDiagnostics::TypeName(e));
    } catch (...) {
        SdkDiagnostics::Warn("user_id_resolver_failed", "unknown");
    }
    // A throw ends up looking like "no id", which lets CurrentUserId move on to its fallback.
    return {};
}

// A float widened as it is would print its binary noise (0.1f as 0.10000000149011612); its
// shortest spelling read back as a double prints as written.
double FloatAsDouble(float v) {
    char buf[32];
    // to_chars writes no terminator, so `end` is what bounds the text for from_chars.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return v;
    double d = v;
    std::from_chars(buf, end, d);
    return d;
}

}  // namespace

// Counts UTF-8 characters, not bytes, and returns a view into `text`, which must outlive the
// result.
std::string_view SdkCutToChars(std::string_view text, size_t maxChars) {
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A continuation byte belongs to the character already counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Cutting only where the next character starts keeps the last one whole: "aéb" with a
        // limit of 2 is cut at byte 3 and gives "aé".
        if (chars == maxChars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

std::string SdkDiagnostics::Classify(std::string_view raw) {
    if (raw.empty()) return "empty";
    std::string s(raw);
    for (char& c : s) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsTrimmedSpace(s[begin])) ++begin;
    while (end > begin && IsTrimmedSpace(s[end - 1])) --end;
    // Trimming comes before the cut so that outer blanks do not use up the limit. Text made only
    // of blanks gives "", not "empty".
    return std::string(SdkCutToChars(std::string_view(s).substr(begin, end - begin), MaxDetailLength));
}

std::string SdkDiagnostics::FormatLine(std::string_view code, std::string_view detail) {
    std::string line(LinePrefix);
    line += code;
    // Without this check Classify would append the word "empty" to lines that have no detail.
    if (!detail.empty()) {
        line += ' ';
        // Redaction must see the whole detail: after a cut, a secret sliced in half might no
        // longer be recognised. The code above is added as given.
        line += Classify(SdkRedact::Redact(detail));
    }
    return std::string(SdkCutToChars(line, MaxMessageLength));
}

void SdkDiagnostics::Info(std::string_view code, std::string_view detail) {
    Write(engine::PlatformLog::Level::Info, code, detail);
}
void SdkDiagnostics::Warn(std::string_view code, std::string_view detail) {
    Write(engine::PlatformLog::Level::Warning, code, detail);
}
void SdkDiagnostics::Error(std::string_view code, std::string_view detail) {
    Write(engine::PlatformLog::Level::Error, code, detail);
}

std::string SdkDiagnostics::TypeName(const std::exception& e) {
    // typeid on a reference to a polymorphic type gives the dynamic type, so a std::runtime_error
    // is named as such.
    const char* mangled = typeid(e).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : mangled;
    // The name is already copied, and free accepts the null left by a failed demangle.
    std::free(readable);
    return name;
}

std::string SdkDiagnostics::Hash8(std::string_view value) {
    if (value.empty()) return "none";
    const auto digest = Sha256(value);
    // Four bytes make the eight digits.
    return Hex(digest.data(), 4);
}

std::string SdkDiagnostics::AccountId(std::string_view userId) {
    // No user stays an empty id instead of becoming the hash of an empty string.
    if (userId.empty()) return "";
    const auto digest = Sha256(userId);
    return Hex(digest.data(), digest.size());
}

std::string SdkDiagnostics::CurrentUserId() {
    if (UserIdResolver) {
        std::string id = CallResolver(UserIdResolver);
        // An unset, failed or empty resolver falls through to the host's answer.
        if (!id.empty()) return id;
    }
    return HostUserIdFallback ? CallResolver(HostUserIdFallback) : std::string();
}

std::string SdkDiagnostics::CurrentAccountId() { return AccountId(CurrentUserId()); }

std::string SdkDiagnostics::TrackJson(const std::vector<SdkTrackValue>& pairs) {
    // The ordered type keeps members in the order of the pairs; a repeated key keeps its first
    // place but takes the later value.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // A trailing key without its value is left out.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const auto* key = std::get_if<std::string>(&pairs[i]);
        // A bad key drops its value too, so the following pairs stay aligned.
        if (!key || key->empty()) continue;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    object[*key] = "";
                } else if constexpr (std::is_same_v<T, std::string>) {
                    object[*key] = std::string(SdkCutToChars(v, MaxDetailLength));
                } else if constexpr (std::is_floating_point_v<T>) {
                    // JSON has no spelling for these; null is what the reader can still take.
                    if (!std::isfinite(v)) object[*key] = nullptr;
                    else if constexpr (std::is_same_v<T, float>) object[*key] = FloatAsDouble(v);
                    else object[*key] = v;
                } else {
                    object[*key] = v;
                }
            },
            pairs[i + 1]);
    }
    // Invalid UTF-8 is replaced here; the default handler would throw.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void SdkDiagnostics::Track(std::string_view name, const std::vector<SdkTrackValue>& pairs) {
    // A lone key passes this check and is sent as "{}".
    if (name.empty() || pairs.empty()) return;
    const std::string json = TrackJson(pairs);
    if (TrackSink) TrackSink(std::string(name), json);
}

void SdkDiagnostics::ResetForTests() {
    UserIdResolver = nullptr;
    HostUserIdFallback = nullptr;
    TrackSink = nullptr;
}

}  // namespace game
