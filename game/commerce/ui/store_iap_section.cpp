/*
 * Turns the current catalogue view into rows and keeps their buy buttons in step with the SDK
 * services. Render rebuilds the rows and the holder's height, and ApplyPurchaseGate must follow
 * it, since new rows start disabled. Page, catalogue, busy and readiness events all lead back to
 * these two methods. OnEnable sets up the subscriptions and OnDisable drops them, but nothing is
 * drawn until Start has set started_. SetVisible tells the store when the section comes into view
 * or leaves it, once per change.
 */
#include "game/commerce/ui/store_iap_section.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/ui/grid_layout_group.h"
#include "engine/ui/rect_transform.h"
#include "game/commerce/ui/store_iap_item_view.h"
#include "game/commerce/ui/ui_store.h"
#include "game/sdk/sdk_services.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_page.h"

namespace game {

using engine::ui::GridLayoutGroup;
using engine::ui::RectTransform;

namespace {

// A function-local static is built on first use, so it is ready whichever section wakes first.
std::vector<StoreIAPSection*>& LiveSections() {
    static std::vector<StoreIAPSection*> live;
    return live;
}

const char* ResultName(PurchaseRequestResult result) {
    switch (result) {
        case PurchaseRequestResult::Started: return "Started";
        case PurchaseRequestResult::NotReady: return "NotReady";
        case PurchaseRequestResult::PaymentsUnavailable: return "PaymentsUnavailable";
        case PurchaseRequestResult::Busy: return "Busy";
        case PurchaseRequestResult::InvalidOffer: return "InvalidOffer";
        case PurchaseRequestResult::PersistFailed: return "PersistFailed";
    }
    return "Unknown";
}

}  // namespace

const std::vector<StoreIAPSection*>& StoreIAPSection::Live() { return LiveSections(); }

// Values assigned before Awake are kept, and only unset ones fall back to this node. The section
// stays in the live list from here to OnDestroy, so Live also returns disabled sections.
void StoreIAPSection::Awake() {
    if (!rowsParent) rowsParent = RectTransform::Of(node());
    if (!gridLayout) gridLayout = node()->GetComponent<GridLayoutGroup>();
    page_ = node()->GetComponentInParent<UIPage>();
    LiveSections().push_back(this);
}

// A section outside any page counts as shown for as long as it is enabled.
bool StoreIAPSection::PageShown() const { return !page_ || page_->IsPageDisplayed(); }

void StoreIAPSection::OnEnable() {
    // A weak token: each callback below tests it before touching this, in case an event arrives
    // after the section is gone.
    auto life = LifeToken();
    pageOpened_ = UIController::PageOpened.Subscribe([this, life](UIPage* page, std::type_index) {
        if (life.expired() || page != page_ || !page_) return;
        ApplyPurchaseGate();
        SetVisible(true);
    });
    pageClosed_ = UIController::PageClosed.Subscribe([this, life](UIPage* page, std::type_index) {
        if (life.expired() || page != page_ || !page_) return;
        SetVisible(false);
    });
    // Newly registered services replace the ones in use, so the subscriptions move first and the
    // rows are then redrawn from the new store.
    registered_ = SdkServices::Registered.Subscribe([this, life] {
        if (life.expired()) return;
        SubscribeServices();
        if (!started_) return;
        Render(SdkServices::Store().Current());
        ApplyPurchaseGate();
    });
    SubscribeServices();
    // On the first enable Start has not run yet and does this work itself; later enables catch up
    // here on whatever changed while the section was off.
    if (!started_) return;
    Render(SdkServices::Store().Current());
    ApplyPurchaseGate();
    SetVisible(PageShown());
    // Settles a pause still pending from before this enable. It comes after SetVisible because
    // only a section on show reports the resume.
    if (paused_) {
        paused_ = false;
        if (visible_) SdkServices::Store().NotifyForegroundResumed();
    }
}

void StoreIAPSection::Start() {
    started_ = true;
    Render(SdkServices::Store().Current());
    ApplyPurchaseGate();
    SetVisible(PageShown());
}

void StoreIAPSection::OnDisable() {
    // Unsubscribing first means that a catalogue published in answer to NotifyClosed no longer
    // rebuilds rows here. SetVisible asks SdkServices for the store, so it does not need the
    // store_ pointer cleared by this call.
    UnsubscribeAll();
    SetVisible(false);
}

void StoreIAPSection::OnDestroy() {
    UnsubscribeAll();
    // After OnDisable visible_ is already false, so no second NotifyClosed is sent.
    SetVisible(false);
    ClearRows();
    std::erase(LiveSections(), this);
}

void StoreIAPSection::OnApplicationPause(bool paused) {
    if (paused) {
        paused_ = true;
        return;
    }
    // An unpause and a regained focus share one path. Whichever comes first clears paused_, so the
    // store hears of one resume, and a focus change without a pause does nothing.
    OnApplicationFocus(true);
}

void StoreIAPSection::OnApplicationFocus(bool focused) {
    if (!focused || !paused_) return;
    paused_ = false;
    if (started_ && visible_) SdkServices::Store().NotifyForegroundResumed();
}

// The stand-bys hand out empty tokens and are freed once the real services replace them, so only
// a subscription that holds a token is taken back from its old service. Registered services
// stay for the whole run.
void StoreIAPSection::SubscribeServices() {
    auto life = LifeToken();
    IStoreCatalog* store = &SdkServices::Store();
    if (store != store_) {
        if (store_ && storeToken_) store_->RemoveChanged(storeToken_);
        store_ = store;
        storeToken_ = store_->AddChanged([this, life](std::shared_ptr<const StoreCatalogView> view) {
            if (life.expired() || !started_) return;
            Render(view);
            ApplyPurchaseGate();
        });
    }
    IPurchaseEntry* purchases = &SdkServices::Purchases();
    if (purchases != purchases_) {
        if (purchases_ && purchasesToken_) purchases_->RemoveBusyChanged(purchasesToken_);
        purchases_ = purchases;
        // This callback and the readiness one need no started_ check, because the gate only walks
        // rows that already exist.
        purchasesToken_ = purchases_->AddBusyChanged([this, life](bool) {
            if (!life.expired()) ApplyPurchaseGate();
        });
    }
    ISdkReadiness* readiness = &SdkServices::Readiness();
    if (readiness != readiness_) {
        if (readiness_ && readinessToken_) readiness_->RemoveStateChanged(readinessToken_);
        readiness_ = readiness;
        readinessToken_ = readiness_->AddStateChanged([this, life](SdkHostState) {
            if (!life.expired()) ApplyPurchaseGate();
        });
    }
}

void StoreIAPSection::UnsubscribeAll() {
    UIController::PageOpened.Unsubscribe(pageOpened_);
    UIController::PageClosed.Unsubscribe(pageClosed_);
    SdkServices::Registered.Unsubscribe(registered_);
    pageOpened_ = pageClosed_ = registered_ = {};
    if (store_ && storeToken_) store_->RemoveChanged(storeToken_);
    if (purchases_ && purchasesToken_) purchases_->RemoveBusyChanged(purchasesToken_);
    if (readiness_ && readinessToken_) readiness_->RemoveStateChanged(readinessToken_);
    // Clearing the pointers matters as much as dropping the tokens: SubscribeServices subscribes
    // only where the service differs from the stored pointer, so a stale one would leave the next
    // enable without events.
    store_ = nullptr;
    purchases_ = nullptr;
    readiness_ = nullptr;
    storeToken_ = purchasesToken_ = readinessToken_ = {};
}

void StoreIAPSection::SetVisible(bool visible) {
    // Open and close notices stay paired because repeated calls with the same value stop here.
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) SdkServices::Store().NotifyOpened();
    else SdkServices::Store().NotifyClosed();
}

void StoreIAPSection::ClearRows() {
    for (StoreIAPItemView* row : rows_)
        if (row && !row->IsDestroyed()) engine::Node::Destroy(row->node());
    rows_.clear();
}

// Builds the list from nothing each time, so row pointers taken earlier are invalid afterwards. A
// null view gives no rows and the height of an empty grid.
void StoreIAPSection::Render(const std::shared_ptr<const StoreCatalogView>& view) {
    ClearRows();
    if (!rowsParent) {
        engine::PlatformLog::Error(fmt::format(
            "{} No grid parent resolved; attach StoreIAPSection to the store's Gem Items Holder.", LOG_TAG));
        return;
    }
    // Rows laid out by hand in the holder are placeholders for the catalogue's.
    for (const auto& child : rowsParent->node()->children())
        if (!child->IsDestroyed() && child->activeSelf()) child->SetActive(false);
    if (!rowTemplate) {
        engine::PlatformLog::Error(
            fmt::format("{} No row template is assigned; the paid area of the store cannot be built.", LOG_TAG));
        ApplyHolderHeight(0);
        return;
    }
    int n = 0;
    if (view) {
        for (const StoreIapOffer& offer : view->Offers) {
            StoreIAPItemView* row = rowTemplate(rowsParent->node());
            if (!row) continue;
            // Counted only for rows that were built, so names run on without gaps: "Store IAP Item
            // 1", "Store IAP Item 2".
            ++n;
            row->node()->SetName(ROW_NAME + std::to_string(n));
            row->node()->SetActive(true);
            row->Bind(this, &offer);
            rows_.push_back(row);
            if (offer.ProductId.empty())
                engine::PlatformLog::Warning(
                    fmt::format("{0} Catalog row {1} has no product id; its button stays disabled.", LOG_TAG, n));
        }
    }
    ApplyHolderHeight(static_cast<int>(rows_.size()));
    // The page's content height depends on the holder's, so it is refreshed after the holder is
    // resized, and only while the page is displayed.
    if (auto* store = dynamic_cast<UIStore*>(page_); store && store->IsPageDisplayed()) store->RefreshContentHeight();
}

float StoreIAPSection::HolderHeightFor(int rowCount) const {
    if (!resizeHolderToRows || !gridLayout) return -1;
    const GridLayoutGroup& g = *gridLayout;
    int columns = 1;
    switch (g.constraint) {
        case GridLayoutGroup::Constraint::FixedColumnCount: columns = g.constraintCount; break;
        case GridLayoutGroup::Constraint::FixedRowCount: {
            const int r = std::max(g.constraintCount, 1);
            // Columns are the row count divided by the fixed number of grid rows, rounded up: 5
            // items in 2 grid rows need (5 + 1) / 2 = 3 columns.
            columns = (rowCount + r - 1) / r;
            break;
        }
        case GridLayoutGroup::Constraint::Flexible: {
            float width = rowsParent ? rowsParent->sizeDelta.x : 0;
            // The laid-out width is divided by the world scale to bring it back to local units,
            // which cell sizes use. Before any layout the world width is not positive, and
            // sizeDelta.x stands in.
            if (rowsParent && rowsParent->worldRect().w > 0 && rowsParent->worldScale().x > 0)
                width = rowsParent->worldRect().w / rowsParent->worldScale().x;
            const float divisor = g.cellSize.x + g.spacing.x;
            // One spacing is added because n columns have only n - 1 gaps. With a width of 900, no
            // padding, cells of 280 and spacing of 20, 920 / 300 rounds down to 3 columns.
            columns = divisor > 0 ? static_cast<int>(std::floor(
                                        (width - g.padding.left - g.padding.right + g.spacing.x) / divisor))
                                  : rowCount;
            break;
        }
    }
    // A holder narrower than one cell, or a count of 0, would give no columns and a division by
    // zero below.
    columns = std::max(columns, 1);
    const int gridRows = rowCount <= 0 ? 0 : (rowCount + columns - 1) / columns;
    // With 3 columns, 7 items fill 3 grid rows; at a cell height of 400 and spacing of 20 that is
    // 1200 + 40 = 1240 plus padding. No items leave the padding alone.
    return g.cellSize.y * static_cast<float>(gridRows) + g.padding.top + g.padding.bottom +
           g.spacing.y * static_cast<float>(std::max(gridRows - 1, 0));
}

void StoreIAPSection::ApplyHolderHeight(int rowCount) {
    const float height = HolderHeightFor(rowCount);
    if (height < 0 || !rowsParent) return;
    const float current = rowsParent->sizeDelta.y;
    // The tolerance is relative, about 0.0008 at a height of 800, so rounding noise does not
    // rewrite the size. The tiny floor covers two zero heights, where a relative tolerance of 0
    // would fail the strict comparison.
    const float tolerance = std::max(1e-6f * std::max(std::fabs(height), std::fabs(current)),
                                     8 * std::numeric_limits<float>::denorm_min());
    if (std::fabs(height - current) < tolerance) return;
    rowsParent->sizeDelta.y = height;
}

bool StoreIAPSection::CanPurchase(const StoreIAPItemView* item) const {
    if (!item || !item->HasProduct()) return false;
    const ISdkReadiness& readiness = SdkServices::Readiness();
    return !SdkServices::Purchases().IsBusy() && readiness.IsReady() && readiness.CanPayments();
}

void StoreIAPSection::ApplyPurchaseGate() {
    for (StoreIAPItemView* row : rows_)
        if (row && !row->IsDestroyed()) row->SetInteractable(CanPurchase(row));
}

void StoreIAPSection::HandleItemClicked(StoreIAPItemView* item) {
    // Asked again at the tap, since the services may have changed after the button was last
    // painted.
    if (!item || !item->Offer() || !CanPurchase(item)) return;
    // A copy: the purchase flow may publish a new catalogue, and so rebuild this row, meanwhile.
    const StoreIapOffer offer = *item->Offer();
    // From here on only the copy is read, not item, which a rebuild may have destroyed.
    const PurchaseRequestResult result = SdkServices::Purchases().TryPurchase(&offer, PURCHASE_SOURCE);
    if (result == PurchaseRequestResult::Started) return;
    // The purchase flow shows the player its own tip; the log says why for us.
    engine::PlatformLog::Warning(fmt::format("{0} Purchase request for product '{1}' was not started: {2}.", LOG_TAG,
                                             offer.ProductId, ResultName(result)));
    // A refusal can mean that the buttons no longer match the services, so the rows now in place
    // are gated afresh.
    ApplyPurchaseGate();
}

}  // namespace game
