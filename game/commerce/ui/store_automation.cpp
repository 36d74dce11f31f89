/*
 * Supplies the automation state's "store" section as a JSON snapshot, built anew each time
 * StoreSection runs. It joins the current catalogue view, the purchase and readiness services, and
 * the rows of one live StoreIAPSection, and it only reads them. RegisterStoreAutomation has to run
 * before the section exists under that name.
 */
#include "game/commerce/ui/store_automation.h"

#include <nlohmann/json.hpp>

#include "engine/automation/automation_state.h"
#include "game/commerce/ui/open_store_button.h"
#include "game/commerce/ui/store_iap_item_view.h"
#include "game/commerce/ui/store_iap_section.h"
#include "game/sdk/sdk_services.h"
#include "game/ui/ui_page.h"

namespace game {

namespace {

const char* StatusName(StoreCatalogStatus status) {
    switch (status) {
        case StoreCatalogStatus::Unavailable: return "Unavailable";
        case StoreCatalogStatus::Empty: return "Empty";
        case StoreCatalogStatus::Ready: return "Ready";
    }
    return "Unknown";
}

nlohmann::json StoreSection() {
    const auto view = SdkServices::Store().Current();
    const ISdkReadiness& readiness = SdkServices::Readiness();
    const bool busy = SdkServices::Purchases().IsBusy();
    const bool canPay = readiness.IsReady() && readiness.CanPayments();
    // With several sections alive the oldest one speaks for the store; with none, each offer takes
    // the computed form below.
    const StoreIAPSection* section = StoreIAPSection::Live().empty() ? nullptr : StoreIAPSection::Live().front();

    nlohmann::json out = nlohmann::json::object();
    out["status"] = view ? StatusName(view->Status) : "Unavailable";
    out["revision"] = view ? view->Revision : 0;
    out["busy"] = busy;
    out["canPay"] = canPay;
    out["open"] = section && section->Page() && section->Page()->IsPageDisplayed();
    out["locked"] = OpenStoreButton::IsLocked();
    // With the store built, each offer as its row shows it (and where to tap it); without it,
    // as the rows would show it.
    nlohmann::json offers = nlohmann::json::array();
    if (view) {
        for (size_t i = 0; i < view->Offers.size(); ++i) {
            const StoreIapOffer& offer = view->Offers[i];
            nlohmann::json o = {{"productId", offer.ProductId},
                                {"price", offer.DisplayPrice},
                                {"amount", offer.RewardAmount},
                                {"badge", offer.Badge}};
            // Rows pair with offers by index, but Render skips an offer whose template returns
            // null, which shifts the later rows. The product id check keeps a shifted row from
            // lending its state and path to the wrong offer.
            const StoreIAPItemView* row =
                section && i < section->Rows().size() ? section->Rows()[i] : nullptr;
            if (row && row->ProductId() == offer.ProductId) {
                o["interactable"] = row->IsInteractable();
                // The suffix has to match the button's node name in StoreIAPItemView::Create.
                o["button"] = row->node()->Path() + "/Buy Button";
            } else {
                // Same conditions as StoreIAPSection::CanPurchase; the two must change together.
                o["interactable"] = !offer.ProductId.empty() && !busy && canPay;
            }
            offers.push_back(std::move(o));
        }
    }
    out["offers"] = std::move(offers);
    return out;
}

}  // namespace

void RegisterStoreAutomation() { engine::automation::AutomationState::Register("store", StoreSection); }

}  // namespace game
