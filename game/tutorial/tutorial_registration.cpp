/*
 * Registers the tutorial save types and a JSON snapshot that automation reads under "tutorial".
 * The snapshot is put together anew on each call from the live controller, its active tutorial and
 * the canvas layer, and it only reads them. Positions and sizes from the layer go through one
 * common factor before they are written.
 */
#include "game/tutorial/tutorial_registration.h"

#include <string>

#include "engine/automation/automation_state.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "game/save/save_key_map.h"
#include "game/save/save_type_keys.h"
#include "game/tutorial/first_start_tutorial.h"
#include "game/tutorial/first_start_tutorial_save.h"
#include "game/tutorial/tutorial_base_save.h"
#include "game/tutorial/tutorial_canvas_controller.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/tutorial/tutorial_pointer.h"
#include "game/tutorial/tutorial_speech_bubble.h"
#include "game/tutorial/tutorial_spotlight_mask_controller.h"

namespace game {

namespace {

// Reference units are what a script taps in at any screen size: the layer's units rescaled to
// the reference canvas.
float ToReference(const TutorialCanvasController& layer) {
    // For example, a layer scale of 2 against a reference scale of 1 reports 100 layer units as
    // 200.
    return engine::ui::UISystem::ScaleOf(layer.node()) / engine::ui::UISystem::ReferenceScale();
}

// Null as a whole without a controller. Otherwise the top-level keys are filled with defaults
// before the early return for a missing layer, so a script can rely on finding them.
nlohmann::json TutorialState() {
    const TutorialController* controller = TutorialController::instance;
    if (!controller) return nullptr;
    nlohmann::json out;
    const BaseTutorial* active = controller->ActiveTutorial();
    out["active"] = active ? nlohmann::json(active->ClassName()) : nlohmann::json(nullptr);
    out["step"] = nullptr;
    out["stepIndex"] = nullptr;
    // This and firstStartCompleted come from static state, so they are reported even when no
    // tutorial runs.
    out["locks"] = FirstStartTutorial::LocksInForce();
    out["pointsAt"] = nullptr;
    out["firstStartCompleted"] = FirstStartTutorial::IsCompleted();
    // The cast gives null both for no active tutorial and for one of another type; the step fields
    // then stay null.
    if (const auto* first = dynamic_cast<const FirstStartTutorial*>(active)) {
        out["step"] = FirstStartTutorial::StepName(first->CurrentStep());
        out["stepIndex"] = static_cast<int>(first->CurrentStep());
        if (!first->PointedElement().empty()) out["pointsAt"] = first->PointedElement();
    }
    out["spotlight"] = nullptr;
    out["dimmed"] = false;
    out["lifted"] = nlohmann::json::array();
    out["pointer"] = nullptr;
    out["bubble"] = nullptr;
    const TutorialCanvasController* layer = controller->canvasController.get();
    if (!layer) return out;
    const float k = ToReference(*layer);
    if (const auto* mask = layer->spotlight; mask && mask->IsShown()) {
        // Set apart from the hole: dimmed with a null spotlight means that the mask is up but has
        // no hole.
        out["dimmed"] = true;
        if (const auto hole = mask->CurrentHole())
            out["spotlight"] = {{"x", hole->x * k}, {"y", hole->y * k}, {"w", hole->w * k}, {"h", hole->h * k}};
    }
    if (const auto* bubble = layer->speechBubble; bubble && bubble->IsShown()) out["bubble"] = bubble->Line();
    for (const auto* element : layer->LiftedElements()) out["lifted"].push_back(element->node()->Path());
    if (const auto* hand = layer->pointer; hand && hand->IsShown()) {
        const engine::Vec2 target = hand->Target();
        out["pointer"] = {{"x", target.x * k},
                          {"y", target.y * k},
                          {"animation", hand->State()},
                          {"drag", hand->Drag()},
                          {"dragLoop", layer->IsDragLooping()}};
        // Unlike the other pointer fields, dragFrom and dragTo exist only while the loop runs, so
        // check dragLoop first. Each is a two-number array, not an object with x and y.
        if (layer->IsDragLooping()) {
            const auto [from, to] = layer->DragLoopEnds();
            out["pointer"]["dragFrom"] = {from.x * k, from.y * k};
            out["pointer"]["dragTo"] = {to.x * k, to.y * k};
        }
    }
    return out;
}

}  // namespace

void RegisterTutorial() {
    SaveKeyMap::Register<TutorialBaseSave>(std::string(SaveTypeKeys::kTutorialBaseSave));
    SaveKeyMap::Register<FirstStartTutorialSave>(std::string(SaveTypeKeys::kFirstStartTutorialSave));
    engine::automation::AutomationState::Register("tutorial", TutorialState);
}

// Only the static pointer is cleared; the controller itself and the registrations stay as they
// are.
void ResetTutorialForTests() { TutorialController::instance = nullptr; }

}  // namespace game
