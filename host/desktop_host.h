#pragma once
// The desktop host: the host component the game talks to on a phone, done for the desktop over
// our own backend. Every game→host method returns at once; the work runs on three threads:
//   event thread    sends events to the listener, first in, first out;
//   cloud thread    every snapshot-provider call, one at a time;
//   network thread  the bootstrap, every backend request, catalogue answers.
// No host lock is held while the listener, the provider, a catalogue callback or the prompt
// observer runs. After onHostDestroy the threads are joined and nothing calls back. Destroying
// the host inside one of its own callbacks is allowed: that thread is let go instead of joined.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/sdk/host_object.h"
#include "host/backend.h"
#include "host/host_options.h"
#include "host/host_prompt.h"
#include "host/host_scenario.h"
#include "host/session_store.h"
#include "host/worker_thread.h"

namespace host {

class DesktopHost final : public game::PellumSdkVantorBridge {
public:
    static constexpr int RestartExitCode = 75;
    static constexpr double CloudDebounceSeconds = 1.0;
    static constexpr int ProviderRetries = 3;  // 2 s, 4 s, 8 s

    // A purchase as the host knows it; `userId` is the account it belongs to.
    struct Transaction {
        std::string productId;
        std::string clientPurchaseId;
        std::string userId;
        std::string state;
        std::string rewardJson;
    };

    explicit DesktopHost(HostOptions options);
    ~DesktopHost() override;

    // The prompt the game draws its terms and sign-in screens over, and the player's answers.
    HostPrompt Prompt() const;
    void SetPromptObserver(std::function<void(const HostPrompt&)> observer);
    void AcceptTerms();
    // A raw user id or one of the prompt's knownUsers labels.
    void ContinueAs(const std::string& userId);
    void NewPlayer();
    void LinkAccount(const std::string& userId, const std::string& linkCode);
    // The player's answer on the payment sheet; a choice with no sheet shown is ignored.
    enum class PaymentChoice { Pay, Cancel, Later, Decline };
    void ChoosePayment(PaymentChoice choice);
    static std::optional<PaymentChoice> PaymentChoiceNamed(const std::string& name);

    // The automation channel's {"cmd":"host","op":...}.
    nlohmann::json RunCommand(const nlohmann::json& cmd);
    nlohmann::json StateForAutomation() const;
    HostScenario Scenario() const;
    void SetScenario(HostScenario scenario);
    // After a test moved a manual clock: timed work looks at it again.
    void WakeTimers();

    // game::PellumSdkVantorBridge
    void attachVantor(std::shared_ptr<VantorEventListener> listener) override;
    void initialize(void* activity, const std::string& configJson) override;
    bool installBuiltinUi() override;
    void setSnapshotProvider(std::shared_ptr<VantorSnapshotProvider> provider) override;
    void bootstrap() override;
    std::optional<std::string> getUserId() override;
    bool isSignedIn() override;
    bool canUsePayments() override;
    bool startConsumablePurchase(const std::string& productId, const std::string& clientPurchaseId) override;
    void finishPurchase(const std::string& transactionKey, bool handled) override;
    void markCloudDirty(const std::string& reason) override;
    void saveCloudNow(const std::string& reason) override;
    bool checkpointCloudLocal() override;
    std::optional<std::string> getCachedRemoteSnapshot() override;
    void redeemCode(const std::string& code) override;
    void trackEvent(const std::string& name, const std::string& propertiesJson) override;
    void flushTelemetry() override;
    void requestStoreCatalog(const std::string& requestId,
                             std::shared_ptr<VantorStoreCatalogCallback> callback) override;
    bool signOut() override;
    bool signOutAndRestart() override;
    bool restartApplication() override;
    void onHostResume() override;
    void onHostPause() override;
    void onHostStop() override;
    void onHostDestroy() override;
    void loginInteractive() override;
    void acceptLegalDocuments() override;
    std::optional<std::string> getDisplayName() override;
    bool startPurchase(const std::string& productId) override;
    void registerConsumableProducts(const std::string& productsJson) override;
    std::optional<std::string> getLocalizedProductPrice(const std::string& productId) override;
    void requestBootstrapExit(const std::string& reason) override;

private:
    // Game→host calls in progress: provider calls wait for them to return (a provider call made
    // inside one of the game's calls is refused by the game).
    struct GameCall {
        explicit GameCall(std::atomic<int>& c) : count(c) { count.fetch_add(1, std::memory_order_acq_rel); }
        ~GameCall() { count.fetch_sub(1, std::memory_order_acq_rel); }
        GameCall(const GameCall&) = delete;
        GameCall& operator=(const GameCall&) = delete;
        std::atomic<int>& count;
    };
    void WaitForGameCallsToReturn() const;
    std::atomic<int> gameCalls_{0};

    enum class InitState { None, Starting, Ready, Failed };
    enum class BootPhase { Idle, WaitingTerms, WaitingLogin, Syncing, Ready, Stopped };
    enum class SyncKind { First, FirstRetry, Upload };
    // A sign-in choice: an empty user is a new player; a link code joins an account from elsewhere.
    // Without a link code the user is a raw id or a "Continue as …" label of the prompt.
    struct LoginChoice {
        std::string userId;
        std::string linkCode;
    };

    void Emit(const std::string& event, nlohmann::json payload);
    void EmitStage(const std::string& stage);
    void EmitCloudState(const std::string& state, const std::string& errorCode = {});
    void LogError(const std::string& tag, const std::string& message);
    void SetPrompt(HostPrompt prompt);
    bool CurrentBoot(uint64_t generation) const;

    // Network thread.
    void StartBackend();
    void BootFromStart(uint64_t generation);
    void BootAuthenticate(uint64_t generation);
    void BootSignedIn(uint64_t generation, const std::string& userId, const std::string& accountKey,
                      const std::string& token);
    void BootFinish(uint64_t generation);
    void Choose(const LoginChoice& choice);
    // The user is the one the answer names; `expectedAccount` (an account id, "" for a new player)
    // is whom the choice meant, and an answer for anybody else is refused.
    void FinishLogin(uint64_t generation, const BackendResult& answer, const std::string& expectedAccount,
                     const std::string& accountKey);
    void RunPurchase(const std::string& productId, const std::string& clientPurchaseId, const std::string& scenario);
    void AnswerSheet(PaymentChoice choice);
    // True when the host answers this gift code itself; the answer is then on its way.
    bool RedeemTestCode(const std::string& code, const std::string& userId);
    void DeliverVerified(const Transaction& tx, const std::string& key);
    // The one result of a defect scenario: `tx` as stored, sent wrong in the scenario's way.
    void DeliverDefective(const Transaction& tx, const std::string& key, const std::string& scenario);
    // What a bootstrap sends again: the open purchases (the signed-in user's, then with the knob
    // those of the device's other accounts) and the signed-in user's recent redemptions.
    struct Recovered {
        std::vector<std::pair<std::string, Transaction>> purchases;
        std::vector<nlohmann::json> redeems;
    };
    Recovered CollectRecovery(Backend& backend, const std::string& userId);
    void SendTelemetryNow();
    void Exit(int code);

    // Cloud thread.
    void RunSync(SyncKind kind, uint64_t generation);
    // "" when the sync settled, else the errorCode of the failure.
    std::string SyncOnce(SyncKind kind, uint64_t generation, const std::shared_ptr<VantorSnapshotProvider>& provider);
    std::optional<BackendResult> OnNetwork(uint64_t generation, std::function<BackendResult(Backend&)> request);
    void ScheduleUpload(double delaySeconds);
    void WriteCloudCache();
    void LoadCloudCache(const std::string& userId);
    void CheckProviderFault();

    void SaveSession();
    bool SignOutLocked(std::unique_lock<std::mutex>& lock, bool clearSession);
    nlohmann::json Command(const nlohmann::json& cmd);
    void ShutDown();

    HostOptions options_;
    std::shared_ptr<engine::Clock> clock_;
    SessionStore store_;

    mutable std::mutex mutex_;
    // Held across taking a copy of the session and writing it (SaveSession); never with mutex_ held.
    std::mutex saveMutex_;
    std::shared_ptr<VantorEventListener> listener_;
    std::shared_ptr<VantorSnapshotProvider> provider_;
    std::function<void(const HostPrompt&)> promptObserver_;
    HostScenario scenario_;
    HostPrompt prompt_;
    std::map<std::string, int> eventCounts_;
    bool destroyed_ = false;

    InitState init_ = InitState::None;
    std::string appId_;
    std::string signingKey_;
    std::shared_ptr<Backend> backend_;
    std::unique_ptr<EmbeddedBackendRunner> embedded_;
    int backendPort_ = 0;
    std::string backendMode_;

    SessionData session_;
    bool signedIn_ = false;
    bool billingReady_ = false;
    std::string currentTerms_;
    uint64_t bootGeneration_ = 0;
    BootPhase phase_ = BootPhase::Idle;
    bool queuedTermsAcceptance_ = false;
    std::optional<LoginChoice> queuedLogin_;

    // Cloud state of the signed-in user.
    bool firstSyncDone_ = false;
    bool uploadWaiting_ = false;
    uint64_t dirtyGeneration_ = 0;
    int retryAttempt_ = 0;
    int64_t cloudVersion_ = 0;
    std::string cloudText_;
    bool hasCloudText_ = false;
    std::string lastUploaded_;

    std::set<std::string> products_;
    std::map<std::string, std::string> prices_;
    std::map<std::string, std::set<std::string>> usedPurchaseIds_;
    std::map<std::string, Transaction> transactions_;
    std::vector<std::pair<std::string, Transaction>> heldVerified_;
    std::vector<nlohmann::json> heldRedeems_;
    // Finishes the game asked for a purchase of another account than the signed-in one: never
    // sent, since that purchase is its own player's to settle.
    size_t foreignFinishes_ = 0;
    std::map<std::string, int64_t> gems_;
    // The purchase on the payment sheet, from its start until the player's choice.
    struct Sheet {
        std::string key;
        std::string productId;
        std::string clientPurchaseId;
    };
    std::optional<Sheet> sheet_;
    bool sheetStarting_ = false;

    // Test gift codes: answers held for the next sign-out or switch, answers to send again at the
    // next bootstrap, and the keys of the codes already used (per user, as the backend does).
    std::vector<nlohmann::json> redeemAfterSignOut_;
    std::vector<std::pair<std::string, nlohmann::json>> redeemAtBootstrap_;  // (user, answer)
    std::set<std::string> usedTestCodeKeys_;

    nlohmann::json telemetry_ = nlohmann::json::array();
    bool telemetryFlushScheduled_ = false;
    size_t telemetrySent_ = 0;
    size_t telemetryDropped_ = 0;

    // Declared last: destroyed (and joined) first, while everything they use is still alive.
    WorkerThread events_;
    WorkerThread cloud_;
    WorkerThread network_;
};

}  // namespace host
