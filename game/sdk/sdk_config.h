#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/file_system.h"
#include "engine/core/routine.h"

namespace game {

// The host's configuration file, checked before the host may start. The text goes to the host
// unchanged; the few values the game itself needs are kept here. The credential in it is only
// ever part of RawJson: it is never copied out, logged or shown.
class SdkConfig {
public:
    static constexpr std::string_view RelativePath = "config/pellumsdk_direct_config.json";
    static constexpr int MaxAttempts = 3;
    static constexpr double RequestTimeoutSeconds = 30;

    static constexpr std::string_view DefaultCloudSaveDataKey = "player_data";
    // Our own member "backend": "embedded" (the host runs the backend in the game's process) or
    // the https address of a standalone one.
    static constexpr std::string_view EmbeddedBackend = "embedded";
    // The text is handed to the host like an event payload, so it keeps to the same bound.
    static constexpr size_t MaxTextBytes = 256 * 1024;
    // Ids and keys that end up in preference keys and log lines.
    static constexpr size_t MaxIdLength = 256;

    const std::string& RawJson() const { return rawJson_; }
    const std::string& GoogleWebClientId() const { return googleWebClientId_; }
    const std::string& BaseUrl() const { return baseUrl_; }
    const std::string& AppId() const { return appId_; }
    const std::string& CloudSaveDataKey() const { return cloudSaveDataKey_; }
    bool PaymentModeIsVerifyPurchase() const { return paymentModeIsVerifyPurchase_; }
    bool UiEnabled() const { return uiEnabled_; }
    bool TelemetryEnabled() const { return telemetryEnabled_; }
    const std::string& Backend() const { return backend_; }
    bool UsesEmbeddedBackend() const { return backend_ == EmbeddedBackend; }

    // The first rule the text breaks wins; `out` is left alone then.
    static bool TryParse(std::string_view json, SdkConfig& out, std::string& error);

    // Where Load reads from. Defaults: the run's packaged-asset folder and the real file system.
    struct Source {
        std::filesystem::path assetRoot;
        std::shared_ptr<engine::FileSystem> files;
    };
    using OnSuccess = std::function<void(const SdkConfig&)>;
    using OnFailure = std::function<void(const std::string& lastError)>;
    // Up to MaxAttempts reads, 1 s then 2 s of real time apart; ends by calling exactly one of
    // the two. Nothing is kept between attempts: a file fixed in the meantime is read afresh.
    static engine::Routine Load(OnSuccess onSuccess, OnFailure onFailure, Source source = {});

    // The text as it may appear in a log: the credential's value becomes "[redacted]" wherever
    // it occurs; a text that does not read as JSON is withheld whole.
    static std::string Redacted(std::string_view json);

    // The packaged file read strictly, for the start-up check: beside the rules above, members
    // the game does not know are refused (a misspelt optional one would otherwise be ignored) and
    // optional ones must have their type. Empty when fine, else "<file>: <member>: <problem>".
    static std::string CheckPackagedFile(const std::filesystem::path& file);

private:
    std::string rawJson_;
    std::string googleWebClientId_;
    std::string baseUrl_;
    std::string appId_;
    std::string cloudSaveDataKey_{DefaultCloudSaveDataKey};
    bool paymentModeIsVerifyPurchase_ = false;
    bool uiEnabled_ = true;
    bool telemetryEnabled_ = false;
    std::string backend_{EmbeddedBackend};
};

}  // namespace game
