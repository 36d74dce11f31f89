#pragma once
// The host component's object as the game sees it. The bridge client creates one and calls it
// from the main thread only; the host answers on threads of its own through the three callback
// interfaces below. Everything crosses as plain text and bools so that any host (the desktop
// one, a phone's native bridge, a test double) can implement it without knowing the game.
//
// Methods keep the host's own names and argument orders. Any method may throw to report a
// failure; the bridge client decides which of those reach its caller.
#include <memory>
#include <optional>
#include <string>

namespace game {

class PellumSdkVantorBridge {
public:
    // Every event the host sends, in the order it sent them, from a host thread.
    class VantorEventListener {
    public:
        virtual ~VantorEventListener() = default;
        virtual void onVantorEvent(const std::string& event, const std::string& payloadJson) = 0;
    };

    // The host's cloud thread asks for and hands over save data here and waits for the answer.
    // An error comes back to the host as a thrown exception.
    class VantorSnapshotProvider {
    public:
        virtual ~VantorSnapshotProvider() = default;
        virtual std::string buildSnapshot() = 0;
        virtual std::string migrateSnapshot(const std::string& dataJson) = 0;
        virtual bool tryApplySnapshot(const std::string& expectedLocalJson, const std::string& dataJson) = 0;
        virtual void applySnapshot(const std::string& dataJson) = 0;
        virtual bool hasPersistableData(const std::string& dataJson) = 0;
    };

    // One answer per request, from a host thread.
    class VantorStoreCatalogCallback {
    public:
        virtual ~VantorStoreCatalogCallback() = default;
        virtual void onStoreCatalogResult(const std::string& requestId, const std::string& resultJson) = 0;
    };

    virtual ~PellumSdkVantorBridge() = default;

    virtual void attachVantor(std::shared_ptr<VantorEventListener> listener) = 0;
    // `activity` is the platform's current activity; there is none on the desktop.
    virtual void initialize(void* activity, const std::string& configJson) = 0;
    virtual bool installBuiltinUi() = 0;
    virtual void setSnapshotProvider(std::shared_ptr<VantorSnapshotProvider> provider) = 0;
    virtual void bootstrap() = 0;

    // Text answers may be missing altogether (the host's null), which is not the same as empty.
    virtual std::optional<std::string> getUserId() = 0;
    virtual bool isSignedIn() = 0;
    virtual bool canUsePayments() = 0;

    virtual bool startConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId) = 0;
    virtual void finishPurchase(const std::string& transactionKey, bool handled) = 0;

    virtual void markCloudDirty(const std::string& reason) = 0;
    virtual void saveCloudNow(const std::string& reason) = 0;
    virtual bool checkpointCloudLocal() = 0;
    virtual std::optional<std::string> getCachedRemoteSnapshot() = 0;

    virtual void redeemCode(const std::string& code) = 0;

    virtual void trackEvent(const std::string& name, const std::string& propertiesJson) = 0;
    virtual void flushTelemetry() = 0;

    virtual void requestStoreCatalog(const std::string& requestId,
                                     std::shared_ptr<VantorStoreCatalogCallback> callback) = 0;

    virtual bool signOut() = 0;
    // Both end the process when they succeed.
    virtual bool signOutAndRestart() = 0;
    virtual bool restartApplication() = 0;

    virtual void onHostResume() = 0;
    virtual void onHostPause() = 0;
    virtual void onHostStop() = 0;
    virtual void onHostDestroy() = 0;

    // Offered by the host and forwarded by the client, but not used by the game.
    virtual void loginInteractive() = 0;
    virtual void acceptLegalDocuments() = 0;
    virtual std::optional<std::string> getDisplayName() = 0;
    virtual bool startPurchase(const std::string& productId) = 0;
    virtual void registerConsumableProducts(const std::string& productsJson) = 0;
    virtual std::optional<std::string> getLocalizedProductPrice(const std::string& productId) = 0;
    virtual void requestBootstrapExit(const std::string& reason) = 0;
};

using VantorEventListener = PellumSdkVantorBridge::VantorEventListener;
using VantorSnapshotProvider = PellumSdkVantorBridge::VantorSnapshotProvider;
using VantorStoreCatalogCallback = PellumSdkVantorBridge::VantorStoreCatalogCallback;

// The names of the events the host sends.
struct SdkEvents {
    static constexpr const char* OnInitResult = "OnInitResult";
    static constexpr const char* BootstrapProgress = "BootstrapProgress";
    static constexpr const char* TermsRequired = "TermsRequired";
    static constexpr const char* LoginStateChanged = "LoginStateChanged";
    static constexpr const char* BootstrapBlocked = "BootstrapBlocked";
    static constexpr const char* BootstrapReady = "BootstrapReady";
    static constexpr const char* BootstrapExitRequested = "BootstrapExitRequested";
    static constexpr const char* PaymentUiStateChanged = "PaymentUiStateChanged";
    static constexpr const char* StoreCatalogResult = "StoreCatalogResult";
    static constexpr const char* PurchaseStarted = "PurchaseStarted";
    static constexpr const char* PurchasePending = "PurchasePending";
    static constexpr const char* PurchaseCanceled = "PurchaseCanceled";
    static constexpr const char* PurchaseStartFailed = "PurchaseStartFailed";
    static constexpr const char* PurchaseVerified = "PurchaseVerified";
    static constexpr const char* ServerGrantResult = "ServerGrantResult";
    static constexpr const char* PurchaseFinished = "PurchaseFinished";
    static constexpr const char* RecoveryStateChanged = "RecoveryStateChanged";
    static constexpr const char* RedeemStateChanged = "RedeemStateChanged";
    static constexpr const char* RedeemResult = "RedeemResult";
    static constexpr const char* CloudSyncStateChanged = "CloudSyncStateChanged";
    static constexpr const char* TelemetryStateChanged = "TelemetryStateChanged";
    static constexpr const char* SdkLog = "SdkLog";
};

}  // namespace game
