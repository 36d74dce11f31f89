/*
 * Connects the automation state and the settings page to the commerce flows through callbacks. Two
 * named sections report purchases and code redemption as JSON, and two static hooks let the
 * settings page open the gift-code page and show a message. No callback captures anything: the
 * sections look up the wired flows and the save objects on each query, so they can be installed
 * before those exist.
 */
#include "game/scene/host_services.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "engine/automation/automation_state.h"

#include "game/account/sdk_init_module.h"
#include "game/commerce/purchase_flow.h"
#include "game/commerce/purchase_snapshot_store.h"
#include "game/commerce/redeem_receipt_store.h"
#include "game/commerce/reward_ledger.h"
#include "game/commerce/redeem_flow.h"
#include "game/commerce/ui/gift_code_page.h"
#include "game/boot/system_message.h"
#include "game/save/save_controller.h"
#include "game/ui/pages/ui_settings.h"
#include "game/ui/ui_controller.h"

namespace game {

namespace {

// The names go out in the "redeem" section, so a script that compares them depends on this
// spelling.
const char* RedeemStateName(RedeemState state) {
    switch (state) {
        case RedeemState::Idle: return "Idle";
        case RedeemState::Submitting: return "Submitting";
        case RedeemState::WaitingResult: return "WaitingResult";
        case RedeemState::Delivering: return "Delivering";
        case RedeemState::Finished: return "Finished";
        case RedeemState::TimedOut: return "TimedOut";
    }
    // Reached only by a value that matches no case above, such as a new state without its own
    // line.
    return "Unknown";
}

// What a script needs to check that nothing was paid twice or lost: the purchase records still
// open, the ledger's size, the receipts, and where the flows stand.
void RegisterAutomation() {
    using json = nlohmann::json;
    // Answers JSON null while there is no purchase flow or save controller, so a script can tell
    // "not ready" from "nothing open".
    engine::automation::AutomationState::Register("purchases", []() -> json {
        if (!SdkInitModule::Wired().purchases || !SaveController::instance) return nullptr;
        const auto records = SaveController::GetSaveObject<PurchaseSnapshotStore>(PurchaseSnapshotStore::KEY);
        const auto ledger = SaveController::GetSaveObject<RewardLedger>(RewardLedger::KEY);
        json open = json::array();
        if (records)
            for (const auto& r : records->Snapshots)
                if (r) open.push_back({{"productId", r->ProductId}, {"createdAtUnix", r->CreatedAtUnix}});
        // A missing ledger reads as 0, like an empty one. Two stored snapshots and five processed
        // keys give two entries in records and 5 in ledger.
        return json{{"busy", SdkInitModule::Wired().purchases->IsBusy()},
                    {"activeProduct", SdkInitModule::Wired().purchases->ActiveProductId()},
                    {"records", std::move(open)},
                    {"ledger", ledger ? ledger->ProcessedKeys.size() : 0}};
    });
    engine::automation::AutomationState::Register("redeem", []() -> json {
        if (!SdkInitModule::Wired().redeem || !SaveController::instance) return nullptr;
        const auto receipts = SaveController::GetSaveObject<RedeemReceiptStore>(RedeemReceiptStore::KEY);
        // Only the number of receipts is given, not their contents.
        return json{{"state", RedeemStateName(SdkInitModule::Wired().redeem->State())},
                    {"canSubmit", SdkInitModule::Wired().redeem->CanSubmit()},
                    {"receipts", receipts ? receipts->Receipts.size() : 0}};
    });
}

}  // namespace

// Assigning replaces an earlier hook, so a repeat call does not stack them.
void InstallHostServices() {
    RegisterAutomation();
    UISettings::openGiftCode = [] { UIController::ShowPage<GiftCodePage>(); };
    UISettings::showTip = [](const std::string& text) { SystemMessage::ShowMessage(text); };
}

void ResetHostServicesForTests() {
    UISettings::openGiftCode = nullptr;
    UISettings::showTip = nullptr;
}

}  // namespace game
