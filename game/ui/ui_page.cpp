/*
 * Carries out the shared part of a page: preparing its child elements, switching its canvas and
 * reporting to the controller. PreparePage hides the page and fills pageElements, the list that
 * EnableCanvas and DisableCanvas notify, so it has to run before them. The canvas and canvas group
 * are looked up or added on first use, then kept.
 */
#include "game/ui/ui_page.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "game/ui/ui_controller.h"

namespace game {

std::string ShortTypeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is copied into `name` and then
    // released with free, which accepts null. If demangling fails, the raw type name is used.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// UIPage is polymorphic, so typeid(*this) names the derived page.
std::string UIPage::TypeName() const { return ShortTypeName(typeid(*this)); }

void UIPage::OnSceneSaving() { registeredElements = node()->GetComponentsInChildren<IUIPageElement>(true); }

engine::ui::Canvas* UIPage::surface() {
    if (!surface_) {
        surface_ = node()->GetComponent<engine::ui::Canvas>();
        if (!surface_) {
            surface_ = node()->AddComponent<engine::ui::Canvas>();
            surface_->overrideSorting = true;
        }
    }
    return surface_;
}

engine::ui::CanvasGroup* UIPage::tapReceiver() {
    if (!tapReceiver_) {
        tapReceiver_ = node()->GetComponent<engine::ui::CanvasGroup>();
        if (!tapReceiver_) tapReceiver_ = node()->AddComponent<engine::ui::CanvasGroup>();
    }
    return tapReceiver_;
}

void UIPage::SetTapReceiver(bool enabled) { tapReceiver()->blocksRaycasts = enabled; }

void UIPage::PreparePage() {
    surface()->SetEnabled(false);
    isPageDisplayed = false;
    // A list that already has entries is trusted as it is: elements added to the node later are
    // not picked up.
    if (registeredElements.empty()) OnSceneSaving();
    pageElements = registeredElements;
    for (auto* e : pageElements) e->Init(this);
}

void UIPage::EnableCanvas() {
    // The flag changes before the elements are told, so one that asks IsPageDisplayed in its
    // callback sees the new state.
    isPageDisplayed = true;
    surface()->SetEnabled(true);
    for (auto* e : pageElements) e->OnPageStateChanged(true);
}

void UIPage::DisableCanvas() {
    isPageDisplayed = false;
    surface()->SetEnabled(false);
    for (auto* e : pageElements) e->OnPageStateChanged(false);
}

void UIPage::NotifyOpened() {
    if (auto* c = UIController::instance) c->OnPageOpened(this);
}

void UIPage::NotifyClosed() {
    // With no controller to take the report, the page switches itself off.
    if (auto* c = UIController::instance) c->OnPageClosed(this);
    else DisableCanvas();
}

// OnUnload still sees the old display state, and the elements are not notified, unlike in
// DisableCanvas.
void UIPage::TriggerUnload() {
    OnUnload();
    isPageDisplayed = false;
    surface()->SetEnabled(false);
}

}  // namespace game
