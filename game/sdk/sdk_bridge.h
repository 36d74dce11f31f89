#pragma once
#include <functional>
#include <memory>
#include <string>

#include "game/sdk/sdk_service_contracts.h"

namespace game {

// The one way the rest of the game reaches the host. Every call goes to the bridge client when
// there is a host to run it; otherwise, and whenever the host throws, it answers with a harmless
// fallback, so no caller ever has to guard a host call itself. A host exception is logged by its
// type only: its message may quote what it was given. Main thread only.
class SdkBridge {
public:
    static constexpr bool Supported = true;
    // A host exists on this platform (the desktop host installed its factory, or one is running).
    static bool CanExecute();

    static bool Initialize(const std::string& configJson);
    static bool InstallBuiltinUi();
    static void Bootstrap();
    static bool IsSignedIn();
    static std::string GetUserId();
    static bool CanUsePayments();
    static bool StartConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId);
    static void FinishPurchase(const std::string& transactionKey, bool localHandled);
    static void MarkCloudDirty(const std::string& reason);
    static void SaveCloudNow(const std::string& reason);
    static bool CheckpointCloudLocal();
    static void RedeemCode(const std::string& code);
    static void TrackEvent(const std::string& name, const std::string& propertiesJson);
    static void FlushTelemetry();
    static bool SignOut();
    static bool SignOutAndRestart();
    static bool RestartApplication();
    static void OnHostResume();
    static void OnHostPause();
    static void OnHostStop();
    static void OnHostDestroy();

    static void EnsureDispatcher();

    // One external handler at a time (a later call replaces it); a null one is ignored.
    using EventHandler = std::function<void(const std::string& event, const std::string& payloadJson)>;
    static void Subscribe(EventHandler handler);
    static void Unsubscribe();

    // The source is wrapped for the host; std::invalid_argument for a null one.
    static void SetSnapshotProvider(std::shared_ptr<ISdkSnapshotSource> source);
    // `completed` runs once with the host's answer, or at once with the not-ready answer.
    static void RequestStoreCatalog(std::function<void(const std::string& resultJson)> completed);
    // Drops the host object (it is told to stop first) and the kept snapshot adapter.
    static void ResetForColdStart();

    // Who the host says is signed in; "" when nobody or the host cannot say.
    static std::string AuthenticatedUserId();

    static void ResetForTests();
};

}  // namespace game
