#include "game/scene/host_services.h"

#include <memory>

#include "game/commerce/purchase_flow.h"
#include "game/commerce/redeem_flow.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/commerce/ui/gift_code_page.h"
#include "game/sdk/sdk_automation.h"
#include "game/sdk/sdk_readiness_service.h"
#include "game/sdk/sdk_services.h"
#include "game/ui/pages/ui_settings.h"
#include "game/ui/ui_controller.h"

namespace game {

namespace {

// The registered services, kept typed for what the start asks of them beyond their contracts.
struct HostServices {
    std::shared_ptr<SdkStoreCatalog> store;
    std::shared_ptr<PurchaseFlow> purchases;
    std::shared_ptr<RedeemFlow> redeem;
};
HostServices g_services;

}  // namespace

void InstallHostServices() {
    UISettings::openGiftCode = [] { UIController::ShowPage<GiftCodePage>(); };
    SdkAutomation::OnConfigured = [](const SdkConfig& config) {
        if (!g_services.store) {
            g_services.store = std::make_shared<SdkStoreCatalog>(config.AppId());
            g_services.purchases = std::make_shared<PurchaseFlow>(config.PaymentModeIsVerifyPurchase());
            g_services.redeem = std::make_shared<RedeemFlow>();
            SdkServices::Register(std::make_shared<SdkReadinessService>(), g_services.store, g_services.purchases,
                                  g_services.redeem, nullptr);
        }
        // The host state machine forgot its event subscribers when it last stopped.
        g_services.purchases->Attach();
        g_services.redeem->Attach();
    };
    SdkAutomation::OnReady = [] {
        if (!g_services.store) return;
        g_services.store->OnHostReady();
        g_services.purchases->PurgeStaleSnapshots();
        g_services.redeem->ResumePendingReceipts();
    };
}

void ResetHostServicesForTests() {
    g_services = {};
    UISettings::openGiftCode = nullptr;
}

}  // namespace game
