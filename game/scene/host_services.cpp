#include "game/scene/host_services.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "engine/automation/automation_state.h"

#include "game/commerce/purchase_flow.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/redeem_flow.h"
#include "game/commerce/sdk_store_catalog.h"
#include "game/commerce/ui/gift_code_page.h"
#include "game/save/save_controller.h"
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

const char* RedeemStateName(RedeemState state) {
    switch (state) {
        case RedeemState::Idle: return "Idle";
        case RedeemState::Submitting: return "Submitting";
        case RedeemState::WaitingResult: return "WaitingResult";
        case RedeemState::Delivering: return "Delivering";
        case RedeemState::Finished: return "Finished";
        case RedeemState::TimedOut: return "TimedOut";
    }
    return "Unknown";
}

// What a script needs to check that nothing was paid twice or lost: the purchase records still
// open, the ledger's size, the receipts, and where the flows stand.
void RegisterAutomation() {
    using json = nlohmann::json;
    engine::automation::AutomationState::Register("purchases", []() -> json {
        if (!g_services.purchases || !SaveController::instance) return nullptr;
        const auto records = SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY);
        const auto ledger = SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY);
        json open = json::array();
        if (records)
            for (const auto& r : records->Snapshots)
                if (r) open.push_back({{"productId", r->ProductId}, {"createdAtUnix", r->CreatedAtUnix}});
        return json{{"busy", g_services.purchases->IsBusy()},
                    {"activeProduct", g_services.purchases->ActiveProductId()},
                    {"records", std::move(open)},
                    {"ledger", ledger ? ledger->ProcessedKeys.size() : 0}};
    });
    engine::automation::AutomationState::Register("redeem", []() -> json {
        if (!g_services.redeem || !SaveController::instance) return nullptr;
        const auto receipts = SaveController::GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY);
        return json{{"state", RedeemStateName(g_services.redeem->State())},
                    {"canSubmit", g_services.redeem->CanSubmit()},
                    {"receipts", receipts ? receipts->Receipts.size() : 0}};
    });
}

}  // namespace

void InstallHostServices() {
    RegisterAutomation();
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
