#pragma once
#include <vector>

#include "engine/core/node.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Button;
class Image;
class RectTransform;
class ScrollRect;
class VerticalLayoutGroup;
}  // namespace engine::ui

namespace game {

class IStoreElement;
class StoreIAPSection;

// The store: a list of rows, the gem packs among them, that pop in one after the other when it
// opens. From the energy popup it opens over everything as an overlay.
class UIStore : public UIPage {
public:
    static constexpr int OVERLAY_SORTING_LAYER = 110;
    static constexpr float DEFAULT_STORE_HEIGHT_OFFSET = 300;
    static constexpr int DEFAULT_SORTING_ORDER = 70;

    // "Store Page" with its close button and, in the scrolling list, the gem packs' holder
    // ("Gem Items Holder", where the catalogue's rows go).
    static UIStore* Create(engine::Node* parent);
    // For a player short of gems elsewhere (the energy popup's paid refill): the store over
    // every other page, back to its own place when it closes.
    static void OpenAsOverlay();

    engine::ui::VerticalLayoutGroup* verticalLayout = nullptr;
    engine::ui::RectTransform* content = nullptr;
    engine::ui::ScrollRect* scrollView = nullptr;
    engine::ui::Button* closeButton = nullptr;
    engine::ui::Image* backgroundImage = nullptr;
    engine::ui::RectTransform* panelRectTransform = nullptr;
    StoreIAPSection* iapSection = nullptr;

    // Also points the energy popup's "not enough gems" at this page while it exists.
    void Init() override;
    void LateUpdate() override;
    void OnDestroy() override;
    void OnShow() override;
    void OnHide() override;
    void Hide();

    // The list's height from its rows, as it was set when the page opened; again when the
    // catalogue rebuilds the gem packs while the page is open.
    void RefreshContentHeight();
    float ContentHeight() const;

    const std::vector<IStoreElement*>& Elements() const { return elements_; }
    bool IsOverlay() const { return isOverlay_; }
    int DefaultDrawOrder() const { return defaultSortingOrder_; }

private:
    void CollectElements();
    void KillAnimations();

    std::vector<IStoreElement*> elements_;
    bool collected_ = false;
    bool isOverlay_ = false;
    int defaultSortingOrder_ = DEFAULT_SORTING_ORDER;
};

}  // namespace game
