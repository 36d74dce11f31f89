#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/routine.h"
#include "game/sdk/sdk_service_contracts.h"

namespace game {

// The gem packs on sale. The host fetches the catalogue from the backend on request; this turns
// its answers into the immutable view the store screen draws and the purchase flow buys from.
// Something is shown as early as possible (the last catalogue this account accepted, else the
// packaged fallback), then refreshed when the host is ready, when the store opens, and when the
// app comes back to the foreground with the store open. A catalogue that goes back in revision,
// changes without a new revision, or carries one malformed offer is refused whole and the view
// stays as it was. Main thread only.
class SdkStoreCatalog final : public IStoreCatalog {
public:
    static constexpr double RefreshIntervalSeconds = 60;
    static constexpr double BridgeGuardSeconds = 25;
    static constexpr int MaxRetries = 2;
    static constexpr std::string_view CacheKeyPrefix = "pellumsdk.store.catalog.";
    static constexpr std::string_view FallbackResourcePath = "Store/store_fallback";
    // Where the resource lives in the packaged-asset folder.
    static constexpr std::string_view FallbackFile = "Store/store_fallback.json";

    enum class ParseOutcome : int32_t { Accepted = 0, Ignored = 1, StopRetrying = 2, Retryable = 3 };

    // `assetFolder` empty: the run's packaged-asset folder, looked up when the fallback is read.
    explicit SdkStoreCatalog(std::string appId, std::filesystem::path assetFolder = {});
    ~SdkStoreCatalog() override;
    SdkStoreCatalog(const SdkStoreCatalog&) = delete;
    SdkStoreCatalog& operator=(const SdkStoreCatalog&) = delete;

    // The catalogue constructed last, while it lives.
    static SdkStoreCatalog* Instance() { return instance_; }

    std::shared_ptr<const StoreCatalogView> Current() const override { return current_; }
    engine::Subscription AddChanged(std::function<void(std::shared_ptr<const StoreCatalogView>)> handler) override;
    void RemoveChanged(engine::Subscription token) override;
    void NotifyOpened() override;
    void NotifyClosed() override;
    void NotifyForegroundResumed() override;

    // The host is ready for an account: its cache, the fallback if nothing is shown yet, then a
    // live request. The catalogue also does this by itself when the host state becomes ready; a
    // second call for the same host start and account only asks again.
    void OnHostReady();
    // Forgets the session (after sign-out or a rebuild): nothing shown, revision 0, no account,
    // the running request stopped and its answer dropped. Subscribers are not told.
    void ResetSession();
    // The app is back in the foreground (the start-up module's lifecycle forwarding).
    static void NotifyAppForegrounded();

    // One host answer, as the request routine consumes it.
    ParseOutcome Consume(const std::string& answerJson);

    // For tests and the automation dump.
    const std::optional<std::string>& CacheKey() const { return cacheKey_; }
    int32_t AcceptedRevision() const { return acceptedRevision_; }
    bool RequestInFlight() const { return inFlight_; }
    bool StoreOpened() const { return storeOpened_; }

    // The packaged fallback read by the rules the game reads it with, and stricter: an offer the
    // game would skip is a packaging mistake too. "" when fine, else "<file>: <problem>".
    static std::string CheckPackagedFallback(const std::filesystem::path& assetFolder);

private:
    struct Subscriber {
        uint64_t id;
        std::shared_ptr<std::function<void(std::shared_ptr<const StoreCatalogView>)>> handler;
    };
    struct PendingAnswer;

    void Request(bool force);
    engine::Routine RequestRoutine(int32_t session, int32_t hostGeneration, std::string accountId);
    ParseOutcome Apply(const nlohmann::ordered_json& data);
    void LoadCache();
    void DiscardCache(std::string_view code);
    void LoadFallback();
    void Publish(std::shared_ptr<const StoreCatalogView> view);
    void StopRoutine();

    std::string appId_;
    std::filesystem::path assetFolder_;
    std::shared_ptr<const StoreCatalogView> current_;
    int32_t acceptedRevision_ = 0;
    std::string acceptedHash_;
    bool storeOpened_ = false;
    bool inFlight_ = false;
    double lastRequestTime_ = -9999;
    std::optional<std::string> cacheKey_;
    // Who the cache key belongs to and which host start it was made in: an answer for another
    // account or an older start is dropped.
    std::string accountId_;
    bool attached_ = false;
    int32_t attachedHostGeneration_ = 0;
    int32_t sessionGeneration_ = 0;
    engine::RoutineHandle routine_;
    std::shared_ptr<PendingAnswer> pending_;
    std::vector<Subscriber> subscribers_;
    uint64_t nextSubscriberId_ = 0;
    uint64_t hostStateToken_ = 0;
    // The host copies its handler list before it calls them, so a catalogue destroyed by one
    // handler may still be called in that round; its handler checks this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    static inline SdkStoreCatalog* instance_ = nullptr;
};

}  // namespace game
