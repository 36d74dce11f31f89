/*
 * Fans the scene's start and end out to its tutorials and publishes the live controller through
 * `instance`; null entries are skipped.
 */
#include "game/tutorial/tutorial_controller.h"

#include "game/tutorial/tutorial_canvas_controller.h"

namespace game {

void TutorialController::Init() {
    instance = this;
    if (canvasController) canvasController->Init();
    // Set before the loop, so GetTutorial already answers inside a tutorial's own Init.
    initialised_ = true;
    for (const auto& t : tutorials)
        if (t) t->Init();
}

void TutorialController::Unload() {
    for (const auto& t : tutorials)
        if (t) t->Unload();
}

BaseTutorial* TutorialController::ActiveTutorial() const {
    for (const auto& t : tutorials)
        if (t && t->IsActive()) return t.get();
    return nullptr;
}

void TutorialController::OnDestroy() {
    if (instance == this) instance = nullptr;
}

}  // namespace game
