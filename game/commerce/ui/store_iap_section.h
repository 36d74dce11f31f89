#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/sdk/sdk_service_contracts.h"

namespace engine::ui {
class GridLayoutGroup;
class RectTransform;
}  // namespace engine::ui

namespace game {

class StoreIAPItemView;
class UIPage;

// The store's gem packs, one row per offer of the catalogue, rebuilt whenever the catalogue
// changes. A buy button can be pressed only while a purchase can really start (host ready,
// payments available, no purchase running), so a tap never meets a refusal it could have seen.
// While the store is on screen the catalogue is told so, which is what makes it refresh.
class StoreIAPSection : public engine::Component {
public:
    static constexpr std::string_view LOG_TAG = "[StoreIAP]";
    static constexpr std::string_view PURCHASE_SOURCE = "store";
    static constexpr const char* ROW_NAME = "Store IAP Item ";

    // Builds a row under the given parent; unset, the paid area cannot be built.
    std::function<StoreIAPItemView*(engine::Node* parent)> rowTemplate;
    // Both default to this node's own rectangle and grid when left unset.
    engine::ui::RectTransform* rowsParent = nullptr;
    engine::ui::GridLayoutGroup* gridLayout = nullptr;
    bool resizeHolderToRows = true;

    void Awake() override;
    void OnEnable() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;

    void Render(const std::shared_ptr<const StoreCatalogView>& view);
    void ApplyPurchaseGate();
    // Whether a row's purchase can start now.
    bool CanPurchase(const StoreIAPItemView* item) const;
    void HandleItemClicked(StoreIAPItemView* item);

    // The holder height for a number of rows under the grid's rules; <0 when the holder is not
    // resized (no grid, or resizing switched off).
    float HolderHeightFor(int rowCount) const;

    const std::vector<StoreIAPItemView*>& Rows() const { return rows_; }
    bool IsVisible() const { return visible_; }
    bool IsStarted() const { return started_; }
    UIPage* Page() const { return page_; }
    // Every section alive, oldest first; the automation dump reads the rows from here.
    static const std::vector<StoreIAPSection*>& Live();

private:
    void SubscribeServices();
    void UnsubscribeAll();
    void SetVisible(bool visible);
    void ClearRows();
    void ApplyHolderHeight(int rowCount);
    bool PageShown() const;

    std::vector<StoreIAPItemView*> rows_;
    UIPage* page_ = nullptr;
    bool started_ = false;
    bool visible_ = false;
    bool paused_ = false;

    // The services subscribed to, so a registration that swaps them moves the subscription.
    IStoreCatalog* store_ = nullptr;
    engine::Subscription storeToken_;
    IPurchaseEntry* purchases_ = nullptr;
    engine::Subscription purchasesToken_;
    ISdkReadiness* readiness_ = nullptr;
    engine::Subscription readinessToken_;
    engine::Subscription pageOpened_, pageClosed_, registered_;
};

}  // namespace game
