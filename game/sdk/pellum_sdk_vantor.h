#pragma once
// The bridge client: the game's one way to the host object. Every operation is for the main
// thread and answers with a fixed fallback while there is no host object; host callbacks come
// back on host threads and are brought to the main thread through the dispatcher, so every
// event handler and catalogue answer runs there, in the order the host sent them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/sdk/host_object.h"
#include "game/sdk/pellum_sdk_snapshot_provider.h"

namespace game {

using SdkEventHandler = std::function<void(const std::string& event, const std::string& payloadJson)>;

class PellumSdkVantor {
public:
    // How the host object is made is the platform's business: the desktop host installs its
    // factory at start-up. Without one (or when it gives none) there is no host object.
    using HostFactory = std::function<std::shared_ptr<PellumSdkVantorBridge>()>;
    static void SetHostFactory(HostFactory factory);

    static constexpr const char* StoreCatalogNotReady =
        R"({"httpStatus":0,"code":-1,"message":"sdk not initialized","data":{},"error_code":"SDK_NOT_READY"})";

    static bool Initialize(const std::string& configJson);
    static bool IsInitialized();
    static bool HasHost();
    // A host object can be made on this platform.
    static bool HasHostFactory();
    static bool InstallBuiltinUi();
    static void Bootstrap();
    static bool IsSignedIn();
    static std::string GetUserId();
    static bool StartConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId);
    static bool CanUsePayments();
    static void FinishPurchase(const std::string& transactionKey, bool localHandled);
    static void SetSnapshotProvider(std::shared_ptr<PellumSdkSnapshotProvider> provider);
    static void MarkCloudDirty(const std::string& reason);
    static void SaveCloudNow(const std::string& reason);
    static bool CheckpointCloudLocal();
    static std::string GetCachedRemoteSnapshot();
    static void RedeemCode(const std::string& code);
    static void TrackEvent(const std::string& name, const std::string& propertiesJson);
    static void FlushTelemetry();
    // `completed` runs once, on the main thread, with the host's answer or the not-ready result.
    static void RequestStoreCatalog(std::function<void(const std::string& resultJson)> completed);
    static bool SignOut();
    static bool SignOutAndRestart();
    static bool RestartApplication();
    static void OnHostResume();
    static void OnHostPause();
    static void OnHostStop();
    static void OnHostDestroy();

    static void LoginInteractive();
    static void AcceptLegalDocuments();
    static std::string GetDisplayName();
    static bool StartPurchase(const std::string& productId);
    static void RegisterConsumableProducts(const std::string& productsJson);
    static std::string GetLocalizedProductPrice(const std::string& productId);
    static void RequestBootstrapExit(const std::string& reason);

    // Forgets the host object so that the next Initialize makes a fresh one. Handlers and
    // waiting catalogue requests stay.
    static void ResetForColdStart();

    // Handlers are told apart by their token, since a function cannot be compared.
    using HandlerToken = uint64_t;
    static HandlerToken AddOnEvent(SdkEventHandler handler);
    static void RemoveOnEvent(HandlerToken token);

    static size_t PendingCatalogRequestsForTests();
    // The client's state and the dispatcher's.
    static void ResetForTests();
};

}  // namespace game
