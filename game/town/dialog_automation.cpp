/*
 * Publishes the story dialog's state to automation: the registered callback asks DialogController
 * for its page and queue length, and the page for its dialog and step view.
 */
#include "game/town/dialog_automation.h"

#include "engine/automation/automation_state.h"
#include "game/town/dialog_controller.h"
#include "game/town/ui/ui_dialog.h"
#include "game/town/ui/ui_dialog_step_view.h"

namespace game {

void RegisterDialogAutomation() {
    engine::automation::AutomationState::Register("dialog", []() -> nlohmann::json {
        // Null means there is no controller; with a controller but no displayed page the result is
        // an object with shown false and empty texts.
        if (!DialogController::IsInitialized()) return nullptr;
        nlohmann::json out = nlohmann::json::object();
        UIDialog* page = DialogController::Panel();
        const bool shown = page && page->IsPageDisplayed();
        out["shown"] = shown;
        const UIDialogStepView* view = shown ? page->CurrentView() : nullptr;
        out["title"] = shown && page->CurrentDialog() ? page->CurrentDialog()->chapterTitle : "";
        out["character"] = view ? view->speakerName : "";
        out["text"] = view ? view->bodyText : "";
        out["waiting"] = DialogController::Waiting();
        return out;
    });
}

}  // namespace game
