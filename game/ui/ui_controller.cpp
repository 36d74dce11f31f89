/*
 * Keeps the registered pages and takes them through opening and closing. Init collects the pages
 * among the direct children, and InitPages, which has to follow it, computes the scale and safe
 * area and prepares them; InstantiateCached makes further pages from templates. ShowPage and
 * HidePage start a change, while OnPageOpened and OnPageClosed do the bookkeeping for popups,
 * paused time, events and close callbacks.
 */
#include "game/ui/ui_controller.h"

#include <algorithm>

#include "engine/core/time.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"

namespace game {

void CachedPages::Init() {
    byType_.clear();
    for (auto& e : pages) {
        // An entry without a template stays in `pages`, which lets Lists tell a missing template
        // from an unknown page.
        if (!e.data.pageTemplate) continue;
        byType_.emplace(e.type, e.data);  // a type listed twice keeps its first entry
    }
}

const PageData* CachedPages::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : &it->second;
}

bool CachedPages::Lists(std::type_index type) const {
    return std::any_of(pages.begin(), pages.end(), [&](const Entry& e) { return e.type == type; });
}

bool UIController::Check() {
    if (instance) return true;
    engine::PlatformLog::Error(
        "[UIController]: Controller is not initialized. Make sure the component exists in the scene and that the "
        "Init and InitPages methods have been called!");
    return false;
}

void UIController::NotFound(const std::string& typeName) {
    engine::PlatformLog::Error("[UIController]: Page type " + typeName + " was not found in the registered pages!");
}

// The key is the page's dynamic type, so a second page of one type would take over the link while
// both stay in `pages`. Init checks for this before it calls.
void UIController::Register(UIPage* page) {
    pagesLink[typeid(*page)] = page;
    pages.push_back(page);
}

void UIController::Unregister(UIPage* page) {
    pagesLink.erase(typeid(*page));
    pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
}

void UIController::Init() {
    instance = this;
    // Phones in portrait match the width; a tablet's wider screen matches the height.
    if (auto* scaler = node()->GetComponent<engine::ui::CanvasScaler>()) {
        engine::Vec2 screen = engine::ui::UISystem::ScreenSize();
        // A 1080 by 1920 screen gives 0.56 and matches the width; 1536 by 2048 gives 0.75 and
        // matches the height. The test of screen.y prevents a division by zero.
        bool tablet = screen.y > 0 && screen.x / screen.y > 0.7f;
        scaler->matchWidthOrHeight = tablet ? 1.0f : 0.0f;
    }
    popupWindows.clear();
    pausePopups.clear();
    pages.clear();
    pagesLink.clear();
    for (auto& child : node()->children()) {
        if (child->IsDestroyed()) continue;
        auto* page = child->GetComponent<UIPage>();
        if (!page) continue;
        if (pagesLink.count(typeid(*page))) {
            engine::LogManager::LogWarning("[UI Controller] Page " + page->TypeName() +
                                           " is already added to the UIController. Please remove the duplicate "
                                           "object to resolve this issue.");
            continue;
        }
        Register(page);
    }
    cachedPages.Init();
}

void UIController::InitPages() {
    engine::Vec2 screen = engine::ui::UISystem::ScreenSize();
    engine::Vec2 ref{1080, 1920};
    if (auto* scaler = node()->GetComponent<engine::ui::CanvasScaler>()) ref = scaler->referenceResolution;
    // The smaller of the two ratios wins. Against 1080 by 1920, a screen of 1536 by 2048 is wider
    // in shape and gives 2048 / 1920 = 1.07, while 1080 by 2400 gives 1080 / 1080 = 1.
    ScaleFactor = screen.x / screen.y > ref.x / ref.y ? screen.y / ref.y : screen.x / ref.x;
    engine::Rect insets = engine::ui::UISystem::SafeAreaInsets();
    // The w and h of `insets` are the right and bottom margins, not a size. At scale 1 on 1080 by
    // 2400, margins of 100 at the top and 50 at the bottom leave a height of 2250.
    safeArea = {insets.x / ScaleFactor, insets.y / ScaleFactor, (screen.x - insets.x - insets.w) / ScaleFactor,
                (screen.y - insets.y - insets.h) / ScaleFactor};
    // A copy, since a page's Init may register another page and change `pages` during the loop.
    auto list = pages;
    for (auto* page : list) {
        page->PreparePage();
        page->Init();
    }
}

void UIController::OnDestroy() {
    // Another controller may have taken over `instance` since, and that one must stay.
    if (instance == this) instance = nullptr;
}

UIPage* UIController::InstantiateCached(std::type_index type, const std::string& name) {
    const PageData* data = cachedPages.Find(type);
    if (!data) {
        bool listed = cachedPages.Lists(type);
        engine::PlatformLog::Error(listed ? "[UIController]: Cached page " + name +
                                                " is registered but its template reference is missing."
                                          : "[UIController]: Cached page " + name + " was not found.");
        return nullptr;
    }
    UIPage* page = data->pageTemplate(node());
    if (!page) return nullptr;
    auto* canvas = page->surface();
    if (canvas->sortingOrder != 0) {
        // The template's own draw order wins over the inherited one, one frame later.
        const int order = canvas->sortingOrder;
        engine::tween::TweenManager::Instance()
            .DelayedCall(0, [canvas, order] { canvas->sortingOrder = order; }, true)
            .SetLink(page->LifeToken());
    }
    // The same steps that InitPages takes for the pages of the scene. The cached mark is what
    // later allows OnPageClosed to destroy the page.
    page->PreparePage();
    page->Init();
    page->MarkAsCached();
    Register(page);
    return page;
}

void UIController::ShowPage(UIPage* page) {
    if (!Check()) return;
    if (!page) {
        engine::PlatformLog::Error("[UIController]: Provided page reference cannot be null!");
        return;
    }
    if (page->IsPageDisplayed()) return;
    page->SetTapReceiver(true);
    page->OnShow();
    page->EnableCanvas();
}

// Each early return still runs the callback, so a caller that waits for the page to close can go
// on.
void UIController::HidePage(UIPage* page, std::function<void()> onPageClosed) {
    if (!Check()) {
        if (onPageClosed) onPageClosed();
        return;
    }
    if (!page) {
        engine::PlatformLog::Error("[UIController]: Provided page reference cannot be null!");
        if (onPageClosed) onPageClosed();
        return;
    }
    if (!page->IsPageDisplayed()) {
        if (onPageClosed) onPageClosed();
        return;
    }
    // Stored before OnHide, which may finish the closing at once. One callback is kept per page: a
    // new call replaces the old one, or drops it when it brings none.
    if (onPageClosed) instance->pageClosedCallbacks[page] = std::move(onPageClosed);
    else instance->pageClosedCallbacks.erase(page);
    page->SetTapReceiver(false);
    page->OnHide();
}

void UIController::OnPageOpened(UIPage* page) {
    PageOpened.Invoke(page, typeid(*page));
    if (!page->IsPopup()) return;
    // A page already counted as open stops here, so it cannot enter pausePopups twice.
    if (!popupWindows.insert(page).second) return;
    if (page->IsPausePopup()) {
        pausePopups.push_back(page);
        if (usePausePopups) engine::Time::timeScale = 0;
    }
    PopupOpened.Invoke(page);
}

void UIController::OnPageClosed(UIPage* page) {
    page->DisableCanvas();
    PageClosed.Invoke(page, typeid(*page));
    if (page->IsPopup() && popupWindows.erase(page)) {
        if (page->IsPausePopup()) {
            pausePopups.erase(std::remove(pausePopups.begin(), pausePopups.end(), page), pausePopups.end());
            // With two pause popups open, closing one leaves the other in the list and the time
            // scale stays at 0.
            if (pausePopups.empty() && usePausePopups) engine::Time::timeScale = 1;
        }
        PopupClosed.Invoke(page);
    }
    if (auto it = pageClosedCallbacks.find(page); it != pageClosedCallbacks.end()) {
        // Taken out of the map before it runs, because the callback may hide pages itself and
        // change the map.
        auto callback = std::move(it->second);
        pageClosedCallbacks.erase(it);
        if (callback) callback();
    }
    // Comes last, since the steps above still use the page. It is unregistered before its node is
    // destroyed, so neither list keeps a dead pointer.
    if (page->IsCached()) {
        const PageData* data = cachedPages.Find(typeid(*page));
        if (data && data->autoDestroy) {
            Unregister(page);
            engine::Node::Destroy(page->node());
        }
    }
}

void UIController::ResetPages() {
    if (!Check()) return;
    // A copy, because unloading may close a page and so remove it from `pages`.
    auto list = instance->pages;
    for (auto* page : list)
        if (page->IsPageDisplayed()) page->TriggerUnload();
}

// With no popup open the callback runs before this returns; otherwise it waits until none is left,
// including popups opened in the meantime.
void UIControllerHelper::WaitForPopupsClose(std::function<void()> callback) {
    if (!UIController::IsPopupOpened()) {
        if (callback) callback();
        return;
    }
    engine::tween::TweenManager::Instance().WaitUntil([] { return !UIController::IsPopupOpened(); },
                                                      std::move(callback));
}

}  // namespace game
