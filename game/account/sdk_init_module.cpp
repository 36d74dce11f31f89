#include "game/account/sdk_init_module.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "engine/core/node.h"
#include "engine/core/paths.h"
#include "engine/core/real_time_hold.h"
#include "engine/ui/button.h"
#include "game/account/account_logout_flow.h"
#include "game/account/sdk_local_save_owner.h"
#include "game/account/sdk_pending_carry_over.h"
#include "game/account/sdk_snapshot_source.h"
#include "game/boot/game_loading.h"
#include "game/commerce/commerce_gate.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/redeem_flow.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_data.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/level_database_loader.h"
#include "game/sdk/sdk_automation.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_config.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_readiness_service.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_save_bridge.h"
#include "game/sdk/sdk_services.h"
#include "game/sdk/sdk_startup_window.h"

namespace game {

namespace {

constexpr std::string_view kHostRetryMessage = "Could not reach your account. Check the connection and retry.";
constexpr std::string_view kSaveRetryMessage = "Your save could not be checked. Please retry.";

engine::Node* FindNamed(engine::Node* node, std::string_view name) {
    if (!node) return nullptr;
    if (node->name() == name) return node;
    for (const auto& child : node->children())
        if (engine::Node* found = FindNamed(child.get(), name)) return found;
    return nullptr;
}

// The loading screen's retry button; the click is bound once, however often the prompt shows.
struct RetryBinding {
    engine::ui::Button* button = nullptr;
    engine::Subscription token{};
};
RetryBinding g_retry;

}  // namespace

struct SdkInitModule::SnapshotContent {
    LevelDatabase level;
    EnergyData energy;
    CurrencyDatabase currencies;
    bool hasLevel = false;
    bool hasEnergy = false;
    bool hasCurrencies = false;
};

void SdkInitModule::ShowRetryPrompt(std::string_view message) {
    SdkDiagnostics::Warn("bootstrap_retry_required");
    GameLoading* loading = GameLoading::instance;
    auto* graphics = loading ? dynamic_cast<engine::Component*>(loading->loadingGraphics) : nullptr;
    engine::Node* node = graphics ? FindNamed(graphics->node(), "Retry Button") : nullptr;
    auto* button = node ? node->GetComponent<engine::ui::Button>() : nullptr;
    if (!button) {
        SdkDiagnostics::Warn("retry_button_missing");
        return;
    }
    if (g_retry.button && g_retry.button != button) g_retry = {};
    if (g_retry.button) g_retry.button->onClick.Unsubscribe(g_retry.token);
    g_retry.button = button;
    g_retry.token = button->onClick.Subscribe([] { RequestRetry(); });
    loading->loadingGraphics->ShowErrorMessage(std::string(message));
    node->SetActive(true);
}

void SdkInitModule::HideRetryPrompt() {
    GameLoading* loading = GameLoading::instance;
    if (loading && loading->loadingGraphics) loading->loadingGraphics->HideErrorMessage();
}

void SdkInitModule::WireOrReattach(const SdkConfig& config) {
    if (!services_.store) {
        // First start of the process: each flow subscribes itself to the host's events.
        services_.store = std::make_shared<SdkStoreCatalog>(config.AppId());
        services_.purchases = std::make_shared<PurchaseFlow>(config.PaymentModeIsVerifyPurchase());
        services_.redeem = std::make_shared<RedeemFlow>();
        SdkServices::Register(std::make_shared<SdkReadinessService>(), services_.store, services_.purchases,
                              services_.redeem, nullptr);
    } else {
        services_.store->ResetSession();
    }
    // The host state machine forgot its event subscribers when it last stopped; attaching also
    // ends whatever the last session left half done.
    services_.purchases->Attach();
    services_.redeem->Attach();
    // Purchase results wait until this start has settled who owns the save.
    services_.purchases->Gate().SetWaitsForOpen(true);
    SdkSaveBridge::Attach();
}

std::shared_ptr<SdkSnapshotSource> SdkInitModule::MakeSnapshotSource() const {
    // Loaded once per process: the source keeps pointers to them, and the content does not
    // change while the game runs.
    if (!content_) {
        content_ = std::make_shared<SnapshotContent>();
        const std::filesystem::path assets = engine::Paths::AssetFolder();
        std::string error;
        if (!levelDatabaseFile.empty())
            content_->hasLevel = LoadLevelDatabase(assets / levelDatabaseFile, content_->level, &error);
        if (!energyDataFile.empty()) content_->hasEnergy = EnergyData::Load(assets / energyDataFile, content_->energy, &error);
        if (!currenciesFile.empty())
            content_->hasCurrencies = CurrencyDatabase::Load(assets / currenciesFile, content_->currencies, &error);
    }
    return std::make_shared<SdkSnapshotSource>(content_->hasLevel ? &content_->level : nullptr,
                                               content_->hasEnergy ? &content_->energy : nullptr,
                                               content_->hasCurrencies ? &content_->currencies : nullptr);
}

engine::Routine SdkInitModule::WaitForRetry(std::string_view message) {
    ShowRetryPrompt(message);
    waitingForRetry_ = true;
    // Named awaitables throughout: GCC 12 destroys a temporary that owns something twice when it
    // sits inside a co_await expression.
    engine::WaitUntil retried([] { return retryRequested_; });
    co_await retried;
    waitingForRetry_ = false;
    retryRequested_ = false;
    HideRetryPrompt();
}

engine::Routine SdkInitModule::InitAsync(engine::Node*) {
    // The host and the backend live in real time; a headless script must not outrun them (but
    // a host waiting for the player, or a retry prompt, is the player's time, not the host's).
    const engine::RealTimeHold hold([] {
        return !waitingForRetry_ && !(SdkAutomation::PlayerIsDeciding && SdkAutomation::PlayerIsDeciding());
    });
    AccountLogoutFlow::ResetSession();
    SdkRuntime::Persistent();
    SdkBridge::EnsureDispatcher();
    SdkStartupWindow::Open();
    SdkHost::Start();

    for (;;) {
        retryRequested_ = false;
        std::optional<SdkConfig> config;
        std::string loadError;
        engine::Routine load = SdkConfig::Load([&config](const SdkConfig& c) { config = c; },
                                               [&loadError](const std::string& e) { loadError = e; });
        co_await load;

        bool ready = false;
        std::shared_ptr<SdkSnapshotSource> source;
        if (!config) {
            SdkHost::Fail("CONFIG_READ_FAILED");
            SdkDiagnostics::Error("config_unusable", loadError);
        } else {
            if (!config->PaymentModeIsVerifyPurchase())
                SdkDiagnostics::Warn("payment_backend_mode_not_verify_purchase");
            if (!config->UiEnabled()) SdkDiagnostics::Error("builtin_ui_disabled");
            SdkBridge::ResetForColdStart();
            if (!SdkBridge::Initialize(config->RawJson())) {
                SdkHost::Fail("INITIALIZE_FAILED");
            } else if (!SdkBridge::InstallBuiltinUi()) {
                SdkHost::Fail("UI_INSTALL_FAILED");
            } else {
                source = MakeSnapshotSource();
                SdkBridge::SetSnapshotProvider(source);
                WireOrReattach(*config);
                SdkBridge::Bootstrap();
                engine::WaitUntil settled(
                    [] { return SdkHost::IsReady() || SdkHost::State() == SdkHostState::Failed; });
                co_await settled;
                if (SdkHost::IsReady()) ready = true;
                else SdkHost::Fail("BOOTSTRAP_FAILED");
            }
        }
        if (!ready) {
            // Failure: the player decides when to try again.
            engine::Routine retry = WaitForRetry(kHostRetryMessage);
            co_await retry;
            SdkDiagnostics::Info("host_init_retry");
            SdkHost::Start();
            continue;
        }

        // Whose save is this? The first cloud sync usually settled it already; a save found to be
        // another account's is set aside here, while nothing after this module has read it.
        bool setAside = false;
        for (;;) {
            bool quarantined = false;
            std::string error;
            const bool owned = SdkLocalSaveOwner::EnsureOwnership(
                quarantined, error, [source] { return source && source->LocalSaveHasProgress(); });
            if (owned) break;
            if (quarantined) {
                setAside = true;
                break;
            }
            SdkDiagnostics::Error("local_save_isolation_blocked", "account switch halted");
            engine::Routine retry = WaitForRetry(kSaveRetryMessage);
            co_await retry;
        }
        if (setAside) {
            // The live save is empty now, and no module after this one has started: starting
            // this module over is the rebuild from the boot entry, with a host that bootstraps
            // again for the account that is signed in.
            SdkDiagnostics::Info("local_save_isolated_rebuild");
            SdkHost::Stop();
            SdkBridge::ResetForColdStart();
            SdkHost::Start();
            continue;
        }
        break;
    }

    std::string carryOverError;
    SdkPendingCarryOver::TryRestore(carryOverError);
    if (!carryOverError.empty()) SdkDiagnostics::Warn("carry_over_restore_failed", carryOverError);

    SdkDiagnostics::Info("host_ready", "user=" + SdkDiagnostics::Hash8(SdkHost::UserId()));
    services_.store->OnHostReady();
    SdkRuntime::Persistent()->Run(FinishCommerceWhenEconomyReady(SdkHost::Generation()));
    // The modules after this one read save objects: from here on the save is this session's.
    SdkStartupWindow::Close();
}

engine::Routine SdkInitModule::FinishCommerceWhenEconomyReady(int32_t generation) {
    engine::WaitUntil economy(
        [generation] { return SdkHost::Generation() != generation || CommerceGate::HostAndEconomyReady(); });
    co_await economy;
    if (SdkHost::Generation() != generation || !services_.purchases) co_return;
    // Records past their days go first, then the receipts still owed are paid; the results that
    // waited are released last, into a save that holds both.
    services_.purchases->PurgeStaleSnapshots();
    services_.redeem->ResumePendingReceipts();
    services_.purchases->Gate().Open();
}

void SdkInitModule::ResetForTests() {
    retryRequested_ = false;
    waitingForRetry_ = false;
    services_ = {};
    content_ = nullptr;
    g_retry = {};
}

void RegisterSdkInitModule() {
    InitModuleCatalog::Register(SdkInitModule::Name, {SdkInitModule::Name, true, 850},
                                [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
                                    auto m = std::make_unique<SdkInitModule>();
                                    for (auto [key, field] : {std::pair{"levelDatabase", &m->levelDatabaseFile},
                                                              std::pair{"energyData", &m->energyDataFile},
                                                              std::pair{"currencies", &m->currenciesFile}}) {
                                        if (!s.contains(key)) continue;
                                        if (!s[key].is_string() || s[key].get<std::string>().empty()) return nullptr;
                                        *field = s[key].get<std::string>();
                                    }
                                    return m;
                                });
}

}  // namespace game
