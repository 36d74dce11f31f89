/*
 * Keeps a lookup from page type to page, through which game code shows, hides and queries screens
 * without holding pointers to them. The static calls go through the shared `instance`. The
 * templates that show or get a page try pagesLink first and then the cached list, so they may
 * create a page, while the hide and display queries look in pagesLink alone. Pages answer through
 * OnPageOpened and OnPageClosed when their animations end. The events are static, so subscriptions
 * outlive a controller until they are cleared.
 */
#pragma once
#include <functional>
#include <map>
#include <set>
#include <typeindex>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/types.h"
#include "game/ui/ui_page.h"

namespace engine::ui {
class Canvas;
class CanvasScaler;
}  // namespace engine::ui

namespace game {

// Pages made on first use from a template (a builder that creates the page node under a parent).
struct PageData {
    std::function<UIPage*(engine::Node* parent)> pageTemplate;
    bool autoDestroy = true;
};

class CachedPages {
public:
    template <class T> void Add(std::function<T*(engine::Node*)> make, bool autoDestroy = true) {
        // An empty `make` is still listed, with an empty pageTemplate, so being in the list does
        // not prove that a page can be built; the builder needs a check before it is called.
        // Nothing looks for an earlier entry either: adding a type twice leaves two entries.
        pages.push_back({std::type_index(typeid(T)), ShortTypeName(typeid(T)),
                         PageData{make ? std::function<UIPage*(engine::Node*)>(make) : nullptr, autoDestroy}});
    }
    void Init();
    const PageData* Find(std::type_index type) const;
    bool Lists(std::type_index type) const;

    struct Entry {
        std::type_index type;
        std::string name;
        PageData data;
    };
    std::vector<Entry> pages;

private:
    std::map<std::type_index, PageData> byType_;
};

// Owns the pages of the game scene: finds them by type, shows and hides them, makes cached
// ones on first use, and keeps the set of open popups.
class UIController : public engine::Component {
public:
    static inline UIController* instance = nullptr;
    CachedPages cachedPages;
    bool usePausePopups = false;
    std::vector<UIPage*> pages;
    // Lookups use typeid(T) exactly, so asking for a base type does not find an entry keyed by a
    // derived type.
    std::map<std::type_index, UIPage*> pagesLink;
    std::set<UIPage*> popupWindows;
    std::vector<UIPage*> pausePopups;
    std::map<UIPage*, std::function<void()>> pageClosedCallbacks;
    static inline float ScaleFactor = 1;
    static inline engine::Rect safeArea{};  // canvas units, set by InitPages

    static inline engine::Event<UIPage*, std::type_index> PageOpened;
    static inline engine::Event<UIPage*, std::type_index> PageClosed;
    static inline engine::Event<UIPage*> PopupOpened;
    static inline engine::Event<UIPage*> PopupClosed;

    void Init();
    void InitPages();
    void OnDestroy() override;

    // Null comes back when there is no usable controller, when the type is neither linked nor
    // cached, or when the page cannot be made or is not a T. Callers must check the result before
    // using it.
    template <class T> static T* ShowPage() {
        if (!Check()) return nullptr;
        T* page = instance->GetPageOf<T>();
        if (page) ShowPage(page);
        return page;
    }
    static void ShowPage(UIPage* page);
    // The callback also runs on the early exits, synchronously and before this returns, so a
    // caller that chains its next step to the closing is not left waiting for a page that does not
    // exist.
    template <class T> static void HidePage(std::function<void()> onPageClosed = nullptr) {
        if (!Check()) {
            if (onPageClosed) onPageClosed();
            return;
        }
        auto it = instance->pagesLink.find(typeid(T));
        if (it == instance->pagesLink.end()) {
            NotFound(ShortTypeName(typeid(T)));
            if (onPageClosed) onPageClosed();
            return;
        }
        HidePage(it->second, std::move(onPageClosed));
    }
    static void HidePage(UIPage* page, std::function<void()> onPageClosed = nullptr);
    template <class T> static T* GetPage() {
        if (!Check()) return nullptr;
        return instance->GetPageOf<T>();
    }
    // A type missing from pagesLink is reported through NotFound as well as answered with false;
    // HasPage is the silent way to ask.
    template <class T> static bool IsDisplayed() {
        if (!Check()) return false;
        auto it = instance->pagesLink.find(typeid(T));
        if (it == instance->pagesLink.end()) {
            NotFound(ShortTypeName(typeid(T)));
            return false;
        }
        return it->second->IsPageDisplayed();
    }
    // A type that is only listed in cachedPages gives false here, although GetPage could still
    // create it.
    template <class T> static bool HasPage() {
        return instance && instance->pagesLink.count(typeid(T)) != 0;
    }
    static bool IsPopupOpened() { return instance && !instance->popupWindows.empty(); }
    static bool IsPausePopupOpened() { return instance && !instance->pausePopups.empty(); }
    static void ResetPages();

    // Called by pages when their animations end.
    void OnPageOpened(UIPage* page);
    void OnPageClosed(UIPage* page);

private:
    static bool Check();
    static void NotFound(const std::string& typeName);
    // A linked entry settles the answer: if its cast fails the result is null and the cached list
    // is not tried. A null from InstantiateCached passes through dynamic_cast as null.
    template <class T> T* GetPageOf() {
        auto it = pagesLink.find(typeid(T));
        if (it != pagesLink.end()) return dynamic_cast<T*>(it->second);
        if (cachedPages.Lists(typeid(T))) return dynamic_cast<T*>(InstantiateCached(typeid(T), ShortTypeName(typeid(T))));
        engine::PlatformLog::Error("[UIController]: Page " + ShortTypeName(typeid(T)) +
                                   " not found in the scene and not linked as a cached page. Ensure it's "
                                   "instantiated or registered before showing.");
        return nullptr;
    }
    UIPage* InstantiateCached(std::type_index type, const std::string& name);
    void Register(UIPage* page);
    void Unregister(UIPage* page);
};

// Waits until no popup is open.
class UIControllerHelper {
public:
    static void WaitForPopupsClose(std::function<void()> callback);
};

}  // namespace game
