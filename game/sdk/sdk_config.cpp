#include "game/sdk/sdk_config.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/json_limits.h"
#include "engine/core/paths.h"
#include "engine/net/http.h"
#include "game/core/strict_config.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_redact.h"

namespace game {

namespace {

using nlohmann::json;

constexpr std::string_view kRedacted = "[redacted]";

bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// A text member, or nothing when it is absent or of another type.
const std::string* Text(const json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// An object member; one of another type counts as absent.
const json* Object(const json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

bool StartsWithHttps(std::string_view s) {
    constexpr std::string_view scheme = "https://";
    if (s.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != scheme[i]) return false;
    return true;
}

bool PrintableId(std::string_view s) {
    return s.size() <= SdkConfig::MaxIdLength &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

// The JSON reader quotes the token it stopped at ("last read: '...'"), which may be part of the
// credential; the rest of its message says enough.
std::string WithoutLastRead(std::string message) {
    constexpr std::string_view marker = "; last read: '";
    const auto at = message.find(marker);
    if (at == std::string::npos) return message;
    const auto expected = message.rfind("'; expected ");
    if (expected != std::string::npos && expected >= at + marker.size() - 1)
        return message.erase(at, expected + 1 - at);
    return message.erase(at);
}

// The credential of a text that reads, for the log's redaction; empty otherwise.
std::string CredentialOf(std::string_view text) {
    json doc;
    std::string why;
    if (!engine::ParseJsonWithDepthLimit(text, doc, why) || !doc.is_object()) return {};
    const json* dgc = Object(doc, "directGameCenter");
    const std::string* secret = dgc ? Text(*dgc, "appSecret") : nullptr;
    return secret && !IsBlank(*secret) ? *secret : std::string();
}

// Our own backend member: the embedded one, or an https address with no room for anything but
// the address (no spaces or control characters to smuggle into a command or a log line).
bool ValidBackend(const json& value) {
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    if (s == SdkConfig::EmbeddedBackend) return true;
    return StartsWithHttps(s) && s.size() > 8 && s.size() <= SdkConfig::MaxIdLength &&
           std::none_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7f; });
}

// The joined location of the file: a URI root (as on a phone) is used as it is; a folder is read
// through the file system, which is what the file URI of that folder names.
struct Location {
    std::string uri;              // set for a URI root
    std::filesystem::path file;   // otherwise
};

Location Locate(const SdkConfig::Source& source) {
    const auto root = source.assetRoot.empty() ? engine::Paths::AssetFolder() : source.assetRoot;
    std::string joined = root.string();
    if (joined.find("://") != std::string::npos) {
        while (!joined.empty() && joined.back() == '/') joined.pop_back();
        return {joined + "/" + std::string(SdkConfig::RelativePath), {}};
    }
    return {{}, root / SdkConfig::RelativePath};
}

// What an attempt read: the text, or an error "http=<code> <reason>". A file read has no HTTP
// code (0), and its reason leaves out the path: it ends up in log lines.
void FromResponse(const engine::net::HttpResponse& response, std::string& text, std::string& error) {
    if (!response.transportError && response.status >= 200 && response.status < 300) {
        text = response.body;
        return;
    }
    error = fmt::format("http={} {}", response.status,
                        response.error.empty() ? std::string("request failed") : response.error);
}

void FromFile(const SdkConfig::Source& source, const std::filesystem::path& file, std::string& text,
              std::string& error) {
    const auto files = source.files ? source.files : engine::FileSystem::Real();
    if (const auto status = files->ReadAll(file, text); !status.Ok()) {
        text.clear();
        error = fmt::format("http=0 {}: {}", status.kind, status.Reason());
    }
}

}  // namespace

bool SdkConfig::TryParse(std::string_view text, SdkConfig& out, std::string& error) {
    constexpr std::string_view notJson = "config is not valid JSON: ";
    if (text.size() > MaxTextBytes) {
        error = fmt::format("{}larger than {} bytes", notJson, MaxTextBytes);
        return false;
    }
    json doc;
    std::string why;
    if (!engine::ParseJsonWithDepthLimit(text, doc, why)) {
        error = std::string(notJson) + WithoutLastRead(why);
        return false;
    }
    if (!doc.is_object()) {
        error = std::string(notJson) + "expected a JSON object";
        return false;
    }
    const json* dgc = Object(doc, "directGameCenter");
    // Ids and keys go into preference keys and log lines: beyond their bound the text is as
    // good as unreadable.
    struct Bounded {
        const json* object;
        const char* key;
        const char* name;
    };
    for (const auto& [object, key, name] : {Bounded{&doc, "googleWebClientId", "googleWebClientId"},
                                            Bounded{&doc, "cloudSaveDataKey", "cloudSaveDataKey"},
                                            Bounded{dgc, "appId", "directGameCenter.appId"}}) {
        if (!object) continue;
        if (const auto* value = Text(*object, key); value && !PrintableId(*value)) {
            error = fmt::format("{}{} is longer than {} characters or not printable", notJson, name, MaxIdLength);
            return false;
        }
    }
    if (doc.contains("gameServer") || doc.contains("integrationMode")) {
        error = "config contains a field forbidden in Direct mode";
        return false;
    }
    const auto* clientId = Text(doc, "googleWebClientId");
    if (!clientId || IsBlank(*clientId)) {
        error = "googleWebClientId is missing";
        return false;
    }
    if (!dgc) {
        error = "directGameCenter is missing";
        return false;
    }
    const auto* baseUrl = Text(*dgc, "baseUrl");
    if (!baseUrl || IsBlank(*baseUrl) || !StartsWithHttps(*baseUrl)) {
        error = "directGameCenter.baseUrl must be an https url";
        return false;
    }
    const auto* appId = Text(*dgc, "appId");
    const auto* appSecret = Text(*dgc, "appSecret");
    if (!appId || IsBlank(*appId) || !appSecret || IsBlank(*appSecret)) {
        error = "directGameCenter credentials are incomplete";
        return false;
    }
    std::string backend(EmbeddedBackend);
    if (auto it = doc.find("backend"); it != doc.end()) {
        if (!ValidBackend(*it)) {
            error = "backend must be \"embedded\" or an https url";
            return false;
        }
        backend = it->get<std::string>();
    }

    SdkConfig config;
    config.rawJson_ = std::string(text);
    config.googleWebClientId_ = *clientId;
    config.baseUrl_ = *baseUrl;
    config.appId_ = *appId;
    const auto* mode = Text(doc, "paymentBackendMode");
    config.paymentModeIsVerifyPurchase_ = mode && *mode == "VERIFY_PURCHASE";
    if (const json* ui = Object(doc, "ui")) {
        auto it = ui->find("enabled");
        config.uiEnabled_ = it == ui->end() || !it->is_boolean() || it->get<bool>();
    }
    if (const json* telemetry = Object(doc, "telemetry")) {
        auto it = telemetry->find("enabled");
        config.telemetryEnabled_ = it == telemetry->end() || !it->is_boolean() || it->get<bool>();
    }
    if (const auto* key = Text(doc, "cloudSaveDataKey")) config.cloudSaveDataKey_ = *key;
    config.backend_ = std::move(backend);
    out = std::move(config);
    return true;
}

engine::Routine SdkConfig::Load(OnSuccess onSuccess, OnFailure onFailure, Source source) {
    std::string lastError = "unknown error";
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        std::string text;
        std::string readError;
        if (const auto where = Locate(source); !where.uri.empty()) {
            const auto request = engine::net::Get(where.uri, RequestTimeoutSeconds);
            // A named awaitable: GCC 12 destroys a temporary that owns something twice when it
            // sits inside a co_await expression.
            engine::WaitUntil requestDone([request] { return request->IsDone(); });
            co_await requestDone;
            FromResponse(request->Response(), text, readError);
        } else {
            FromFile(source, where.file, text, readError);
        }
        std::string error;
        if (text.empty()) {
            error = readError.empty() ? std::string("config file is empty") : readError;
        } else {
            SdkConfig config;
            if (TryParse(text, config, error)) {
                // From here on the host may echo the configuration in its messages.
                SdkRedact::SetCredential(CredentialOf(text));
                if (onSuccess) onSuccess(config);
                co_return;
            }
        }
        lastError = error;
        SdkDiagnostics::Warn("config_read_failed",
                             fmt::format("attempt={} reason={}", attempt, SdkDiagnostics::Classify(error)));
        if (attempt < MaxAttempts) co_await engine::WaitRealSeconds(attempt);
    }
    if (onFailure) onFailure(lastError);
}

std::string SdkConfig::Redacted(std::string_view text) {
    json doc;
    std::string why;
    if (text.size() > MaxTextBytes || !engine::ParseJsonWithDepthLimit(text, doc, why)) return std::string(kRedacted);
    std::string secret;
    if (doc.is_object()) {
        if (auto dgc = doc.find("directGameCenter"); dgc != doc.end() && dgc->is_object()) {
            if (auto it = dgc->find("appSecret"); it != dgc->end()) {
                if (it->is_string()) secret = it->get<std::string>();
                *it = kRedacted;
            }
        }
    }
    std::string dumped = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    // The same value under another member (or inside one) would give it away just as well.
    if (!IsBlank(secret)) {
        const std::string escaped = json(secret).dump(-1, ' ', false, json::error_handler_t::replace);
        const std::string inner = escaped.substr(1, escaped.size() - 2);
        for (const auto& needle : {secret, inner}) {
            for (size_t at = dumped.find(needle); !needle.empty() && at != std::string::npos;
                 at = dumped.find(needle, at + kRedacted.size()))
                dumped.replace(at, needle.size(), kRedacted);
        }
    }
    return dumped;
}

std::string SdkConfig::CheckPackagedFile(const std::filesystem::path& file) {
    std::string text;
    const auto status = engine::FileSystem::Real()->ReadAll(file, text);
    if (!status.Ok()) return fmt::format("{}: cannot read the file ({})", file.string(), status.Reason());
    SdkConfig config;
    std::string error;
    if (!TryParse(text, config, error)) return fmt::format("{}: {}", file.string(), error);
    try {
        namespace SC = StrictConfig;
        const json doc = json::parse(text);
        SC::OnlyKnown(doc,
                      {"googleWebClientId", "directGameCenter", "paymentBackendMode", "ui", "telemetry",
                       "cloudSaveDataKey", "backend"},
                      "");
        SC::OnlyKnown(doc["directGameCenter"], {"baseUrl", "appId", "appSecret"}, "directGameCenter");
        for (const char* name : {"ui", "telemetry"}) {
            auto it = doc.find(name);
            if (it == doc.end()) continue;
            if (!it->is_object()) SC::Fail("", fmt::format("\"{}\" must be an object", name));
            SC::OnlyKnown(*it, {"enabled"}, name);
            if (auto e = it->find("enabled"); e != it->end() && !e->is_boolean())
                SC::Fail(name, "\"enabled\" must be true or false");
        }
        if (auto it = doc.find("paymentBackendMode"); it != doc.end() && !it->is_string())
            SC::Fail("", "\"paymentBackendMode\" must be text");
        if (auto it = doc.find("cloudSaveDataKey"); it != doc.end() && !it->is_string() && !it->is_null())
            SC::Fail("", "\"cloudSaveDataKey\" must be text");
    } catch (const StrictConfig::Failure& failure) {
        return fmt::format("{}: {}", file.string(), failure.message);
    }
    return {};
}

}  // namespace game
