/*
 * Builds the store page and runs it while it exists. Create assembles the popup and its list, Init
 * gathers one element for each live child of the list, and OnShow animates the active elements and
 * sizes the list from them. The gathering happens once, so a row placed directly in the content
 * afterwards takes no part in either. Opening as an overlay raises the draw order and sets a flag
 * that LateUpdate enforces and OnHide clears. A static hook leads the energy popup here from Init
 * until OnDestroy.
 */
#include "game/commerce/ui/ui_store.h"

#include "engine/core/log.h"
#include "engine/platform/audio.h"
#include "engine/platform/haptics.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/grid_layout_group.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/tap_receiver.h"
#include "engine/ui/vertical_layout_group.h"
#include "engine/ui/widgets.h"
#include "game/commerce/ui/store_element.h"
#include "game/commerce/ui/store_iap_item_view.h"
#include "game/commerce/ui/store_iap_section.h"
#include "game/economy/ui/ui_recover_energy.h"
#include "game/ui/pages/popup_frame.h"
#include "game/ui/theme.h"
#include "game/ui/ui_controller.h"

namespace game {

using namespace engine::ui;

namespace {
constexpr const char* kNote = "Gems reach your balance as soon as the payment is confirmed.";
}  // namespace

UIStore* UIStore::Create(engine::Node* parent) {
    PopupFrame frame = PopupFrame::Build(parent, "Store Page", "Store", {980, 1560}, Theme::Shade);
    auto* page = frame.root->AddComponent<UIStore>();
    page->surface()->sortingOrder = DEFAULT_SORTING_ORDER;
    page->backgroundImage = frame.background;
    page->panelRectTransform = frame.panel;
    page->closeButton = frame.closeButton;

    page->scrollView = CreateScrollView("Scroll", frame.panel->node());
    RectTransform::Of(page->scrollView->node())->Stretch(30, 190, 30, 40);
    page->content = page->scrollView->content;
    engine::Node* content = page->content->node();
    // The page sets the list's height itself when it opens (rows plus room to scroll past the
    // last one), so the content does not size itself to its rows.
    if (auto* fitter = content->GetComponent<ContentSizeFitter>())
        fitter->verticalFit = ContentSizeFitter::FitMode::Unconstrained;
    page->verticalLayout = content->GetComponent<VerticalLayoutGroup>();
    if (page->verticalLayout) {
        page->verticalLayout->padding = {0, 0, 20, 20};
        page->verticalLayout->spacing = 24;
        page->verticalLayout->childAlignment = ChildAlignment::UpperCenter;
    }

    auto* title = CreateText("Gems Title", content, "Gem packs", 52, Theme::Ink, true);
    RectTransform::Of(title->node())->SetSize({900, 80});

    engine::Node* holder = CreateUINode("Gem Items Holder", content);
    RectTransform::Of(holder)->SetSize({900, 0});
    auto* grid = holder->AddComponent<GridLayoutGroup>();
    grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    // Three packs to a row: seven packs fill two rows and put one on a third.
    grid->constraintCount = 3;
    grid->cellSize = {StoreIAPItemView::WIDTH, StoreIAPItemView::HEIGHT};
    grid->spacing = {22, 40};
    grid->padding = {0, 0, 24, 0};  // room for the badges over the first row's top edge
    grid->childAlignment = ChildAlignment::UpperCenter;
    // The whole holder is one child of the content, so CollectElements makes a single element of
    // it, however many packs the grid holds.
    holder->AddComponent<GroupStoreElement>();
    page->iapSection = holder->AddComponent<StoreIAPSection>();
    page->iapSection->rowTemplate = [](engine::Node* p) { return StoreIAPItemView::Create(p); };

    auto* note = CreateText("Store Note", content, kNote, 34, Theme::InkSoft);
    RectTransform::Of(note->node())->SetSize({860, 100});
    return page;
}

void UIStore::OpenAsOverlay() {
    UIStore* page = UIController::GetPage<UIStore>();
    if (!page) return;
    // The flag goes with the raised order: LateUpdate holds the order while it is set, and OnHide
    // reads it to know that there is something to put back.
    page->isOverlay_ = true;
    page->surface()->sortingOrder = OVERLAY_SORTING_LAYER;
    UIController::ShowPage(page);
}

void UIStore::CollectElements() {
    // A second pass would append every element again and double the height. Without content the
    // flag stays down, so a later call can still collect.
    if (collected_ || !content) return;
    collected_ = true;
    for (const auto& child : content->node()->children()) {
        if (child->IsDestroyed()) continue;
        IStoreElement* element = nullptr;
        // The first live component that is a store element speaks for the child; others on the
        // same node are not looked at.
        for (const auto& component : child->components())
            if (!component->IsDestroyed())
                if ((element = dynamic_cast<IStoreElement*>(component.get()))) break;
        // A child without an element of its own gets a default one, so that it too counts in the
        // height and the opening animation.
        if (!element) element = child->AddComponent<DefaultStoreElement>();
        element->Init();
        elements_.push_back(element);
    }
}

void UIStore::Init() {
    // OnHide goes back to this value, so it has to be read while the page still has its own draw
    // order, not the overlay's.
    defaultSortingOrder_ = surface()->sortingOrder;
    // Without a store page the popup keeps its own "Not enough gems" toast.
    UIRecoverEnergy::openStoreOverlay = [] { UIStore::OpenAsOverlay(); };
    // A repeated Init renews the draw order and the hook but stops here, or one tap on the close
    // button would play its sound and hide the page twice.
    if (collected_) return;
    CollectElements();
    if (closeButton)
        closeButton->onClick.Subscribe([this] {
            engine::Haptics::Instance().Play(engine::HapticType::Heavy);
            engine::Audio::Instance().Play("button_sound");
            Hide();
        });
    if (backgroundImage)
        if (auto* tap = backgroundImage->node()->GetComponent<TapReceiver>()) tap->onTap.Subscribe([this] { Hide(); });
}

void UIStore::LateUpdate() {
    // A page made on first use gets its template's draw order back a frame after it is made;
    // an overlay keeps its place above everything until it closes.
    if (isOverlay_ && surface()->sortingOrder != OVERLAY_SORTING_LAYER) surface()->sortingOrder = OVERLAY_SORTING_LAYER;
}

// The hook is static and outlives the page; clearing it gives the popup its own toast back.
void UIStore::OnDestroy() { UIRecoverEnergy::openStoreOverlay = nullptr; }

// Adds one spacing for each active element, not one for each gap. With the layout from Create, two
// active elements of 80 and 100 give 300 + 40 padding + 180 + 2 * 24 = 568. An inactive element
// adds neither height nor spacing.
float UIStore::ContentHeight() const {
    float height = DEFAULT_STORE_HEIGHT_OFFSET;
    float spacing = 0;
    if (verticalLayout) {
        height += verticalLayout->padding.top + verticalLayout->padding.bottom;
        spacing = verticalLayout->spacing;
    }
    int active = 0;
    for (const IStoreElement* element : elements_) {
        if (!element->IsActive()) continue;
        height += element->Height();
        ++active;
    }
    return height + spacing * static_cast<float>(active);
}

void UIStore::RefreshContentHeight() {
    if (content) content->sizeDelta.y = ContentHeight();
}

void UIStore::OnShow() {
    int index = 0;
    for (IStoreElement* element : elements_) {
        // Skipped elements use up no index, so the active ones play as 0, 1, 2 without a gap in
        // the sequence.
        if (!element->IsActive()) continue;
        element->KillTweenCases();
        element->PlayAnimation(index++);
    }
    RefreshContentHeight();
    if (content) content->anchoredPosition.y = 0;  // back at the top
    // Leftover scroll speed would carry the list away from the top again.
    if (scrollView) scrollView->StopMovement();
    engine::Checkpoint::Log("Store opened");
    NotifyOpened();
}

void UIStore::OnHide() {
    KillAnimations();
    NotifyClosed();
    if (!isOverlay_) return;
    surface()->sortingOrder = defaultSortingOrder_;
    // The flag has to drop along with the order, or the next LateUpdate would raise the page
    // again.
    isOverlay_ = false;
}

void UIStore::KillAnimations() {
    for (IStoreElement* element : elements_) element->KillTweenCases();
}

// Both the close button and a tap on the background end up here. OnHide stops the animations as
// well, which covers a page hidden by another route.
void UIStore::Hide() {
    KillAnimations();
    UIController::HidePage(this);
}

}  // namespace game
