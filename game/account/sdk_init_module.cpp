#include "game/account/sdk_init_module.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "engine/core/node.h"
#include "engine/core/real_time_hold.h"
#include "engine/ui/button.h"
#include "game/boot/game_loading.h"
#include "game/commerce/commerce_gate.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/redeem_flow.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/sdk/sdk_bridge.h"
#include "game/sdk/sdk_config.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_host.h"
#include "game/sdk/sdk_readiness_service.h"
#include "game/sdk/sdk_runtime.h"
#include "game/sdk/sdk_services.h"
#include "game/sdk/sdk_startup_window.h"

namespace game {

namespace {

constexpr std::string_view kRetryMessage = "Could not reach your account. Check the connection and retry.";

SdkRuntime* Runtime() {
    if (auto* live = SdkRuntime::Instance()) return live;
    auto* node = engine::Node::Create("SDK Runtime");
    engine::Node::DontDestroyOnLoad(node);
    return SdkRuntime::Ensure(*node);
}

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

void SdkInitModule::ShowRetryPrompt() {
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
    loading->loadingGraphics->ShowErrorMessage(std::string(kRetryMessage));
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
}

engine::Routine SdkInitModule::InitAsync(engine::Node*) {
    // The host and the backend live in real time; a headless script must not outrun them.
    const engine::RealTimeHold hold;
    Runtime();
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
                WireOrReattach(*config);
                SdkBridge::Bootstrap();
                co_await engine::WaitUntil(
                    [] { return SdkHost::IsReady() || SdkHost::State() == SdkHostState::Failed; });
                if (SdkHost::IsReady()) ready = true;
                else SdkHost::Fail("BOOTSTRAP_FAILED");
            }
        }
        if (ready) break;

        // Failure: the player decides when to try again.
        ShowRetryPrompt();
        waitingForRetry_ = true;
        co_await engine::WaitUntil([] { return retryRequested_; });
        waitingForRetry_ = false;
        HideRetryPrompt();
        SdkDiagnostics::Info("host_init_retry");
        SdkHost::Start();
    }

    SdkDiagnostics::Info("host_ready", "user=" + SdkDiagnostics::Hash8(SdkHost::UserId()));
    services_.store->OnHostReady();
    Runtime()->Run(FinishCommerceWhenEconomyReady(SdkHost::Generation()));
    // The modules after this one read save objects: from here on the save is this session's.
    SdkStartupWindow::Close();
}

engine::Routine SdkInitModule::FinishCommerceWhenEconomyReady(int32_t generation) {
    co_await engine::WaitUntil(
        [generation] { return SdkHost::Generation() != generation || CommerceGate::HostAndEconomyReady(); });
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
    g_retry = {};
}

void RegisterSdkInitModule() {
    InitModuleCatalog::Register(SdkInitModule::Name, {SdkInitModule::Name, true, 850},
                                [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
                                    auto m = std::make_unique<SdkInitModule>();
                                    for (auto [key, field] : {std::pair{"levelDatabase", &m->levelDatabaseFile},
                                                              std::pair{"energyData", &m->energyDataFile}}) {
                                        if (!s.contains(key)) continue;
                                        if (!s[key].is_string() || s[key].get<std::string>().empty()) return nullptr;
                                        *field = s[key].get<std::string>();
                                    }
                                    return m;
                                });
}

}  // namespace game
