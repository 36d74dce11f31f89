#pragma once
#include <string>
#include <vector>

#include "engine/core/node.h"

namespace engine::ui {
class Canvas;
class CanvasGroup;
}  // namespace engine::ui

namespace game {

class UIPage;

// A behaviour inside a page that follows its page's state.
class IUIPageElement {
public:
    virtual ~IUIPageElement() = default;
    virtual void Init(UIPage* page) = 0;
    virtual void OnPageStateChanged(bool state) = 0;
};

// Base of every screen of the interface. The controller shows and hides it; the page runs its
// own animations and reports back with NotifyOpened / NotifyClosed.
class UIPage : public engine::Component {
public:
    std::vector<IUIPageElement*> registeredElements;
    std::string defaultName;

    virtual void OnSceneSaving();
    virtual bool IsPopup() const { return false; }
    virtual bool IsPausePopup() const { return false; }
    virtual void Init() = 0;
    virtual void OnShow() = 0;
    virtual void OnHide() = 0;
    virtual void OnUnload() {}

    void PreparePage();
    void EnableCanvas();
    void DisableCanvas();
    void NotifyOpened();
    void NotifyClosed();
    void TriggerUnload();
    void MarkAsCached() { isCached = true; }
    void SetTapReceiver(bool enabled);

    bool IsPageDisplayed() const { return isPageDisplayed; }
    bool IsCached() const { return isCached; }

    // The page's drawing surface: a canvas on the page node, made on first use.
    engine::ui::Canvas* surface();
    engine::ui::CanvasGroup* tapReceiver();

    // Name of the page type as the controller reports it ("UISettings").
    std::string TypeName() const;

protected:
    bool isPageDisplayed = false;
    bool isCached = false;
    std::vector<IUIPageElement*> pageElements;

private:
    engine::ui::Canvas* surface_ = nullptr;
    engine::ui::CanvasGroup* tapReceiver_ = nullptr;
};

// Demangled, namespace-free type name.
std::string ShortTypeName(const std::type_info& type);

}  // namespace game
