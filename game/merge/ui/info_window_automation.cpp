/*
 * Publishes the information window's present state as JSON for automation. The registered callback
 * reads the displayed window's fields and accessors when it is called and keeps nothing between
 * calls. Its result has three forms: null without a UI controller, a lone open flag when the
 * window is not displayed, and the full description otherwise.
 */
#include "game/merge/ui/info_window_automation.h"

#include "engine/automation/automation_state.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"
#include "game/merge/ui/ui_info_window.h"
#include "game/ui/ui_controller.h"

namespace game {

using nlohmann::json;

namespace {

json CrossRefEntries(const UIInfoWindow& window) {
    json list = json::array();
    for (const UIInfoCrossRefCell* cell : window.CrossRefCells()) {
        json entry{{"state", InfoCellStateName(cell->state)}, {"info", cell->InfoShown()}};
        // A mystery entry leaves out its type and grade, so a snapshot tells no more than the
        // player can see.
        if (cell->state != InfoCellState::Mystery) {
            entry["typeId"] = cell->typeId;
            entry["grade"] = cell->grade;
        }
        // The path is given just when the button is shown, so its presence means there is
        // something to press.
        if (cell->InfoShown()) entry["infoButton"] = cell->infoButton->node()->Path();
        list.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

void RegisterInfoWindowAutomation() {
    engine::automation::AutomationState::Register("infoWindow", []() -> json {
        if (!UIController::instance) return nullptr;
        const UIInfoWindow* window = UIInfoWindow::Displayed();
        if (!window) return json{{"open", false}};
        json chain = json::array();
        for (const UIInfoGradeCell* cell : window->GradeCells())
            chain.push_back({{"grade", cell->grade},
                             {"state", InfoCellStateName(cell->state)},
                             {"selected", cell->selected},
                             {"arrow", cell->ArrowShown()}});
        json texts = json::array({window->titleText->text, window->levelText->text});
        // The section's title can hold text while the section is hidden, so it is listed for a
        // shown section alone.
        if (window->CrossRefShown()) texts.push_back(window->crossRefTitle->text);
        const bool shown = window->CrossRefShown();
        const auto mode = window->crossRefMode();
        // The window has one cross-reference mode at a time, so at most one of produces and
        // producedBy has entries; the other is an empty array, not a missing key.
        json out{{"open", true},
                 {"typeId", window->TypeId()},
                 {"title", window->titleText->text},
                 {"level", window->levelText->text},
                 {"chain", std::move(chain)},
                 {"crossRef",
                  {{"shown", shown}, {"title", shown ? json(window->crossRefTitle->text) : json(nullptr)},
                   {"count", window->CrossRefCount()}}},
                 {"produces", mode == UIInfoWindow::CrossRefMode::Products ? CrossRefEntries(*window) : json::array()},
                 {"producedBy", mode == UIInfoWindow::CrossRefMode::Producers ? CrossRefEntries(*window) : json::array()},
                 {"texts", std::move(texts)},
                 {"closeButton", window->closeButton->node()->Path()},
                 {"panelHeight", window->PanelHeight()}};
        return out;
    });
}

}  // namespace game
