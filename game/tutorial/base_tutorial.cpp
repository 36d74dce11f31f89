/*
 * Takes a tutorial through its one-way states: initialised, active, finished. Starting, finishing
 * and skipping update the flags, and the first two then call the subclass hook, so a hook already
 * sees the new state. Finishing and skipping also store the end when there is a save.
 */
#include "game/tutorial/base_tutorial.h"

#include "engine/core/log.h"
#include "game/save/save_controller.h"

namespace game {

void BaseTutorial::Init() {
    if (isInitialised_) return;
    isInitialised_ = true;
    save_ = SaveController::GetSaveObject<TutorialBaseSave>(TutorialBaseSave::KEY_PREFIX + ClassName());
    if (!save_)
        engine::LogManager::LogWarning("[Tutorial] " + ClassName() +
                                       ": no save to read; it runs as new and its end is not kept");
    isFinished_ = save_ && save_->isFinished;
    OnInitialised();
}

void BaseTutorial::StartTutorial() {
    if (!isInitialised_) Init();
    // A tutorial that is running or done is left alone, so callers may ask for a start repeatedly.
    if (isActive_ || isFinished_) return;
    isActive_ = true;
    engine::LogManager::Log("Tutorial started: " + ClassName());
    OnStarted();
}

void BaseTutorial::FinishTutorial() {
    if (isFinished_) return;
    isActive_ = false;
    // Set before OnFinished, so a nested call to finish returns at once.
    isFinished_ = true;
    if (save_) {
        save_->isFinished = true;
        SaveController::MarkAsSaveIsRequired();
    }
    engine::LogManager::Log("Tutorial finished: " + ClassName());
    OnFinished();
}

void BaseTutorial::Skip() {
    if (!isInitialised_) Init();
    if (isFinished_) return;
    isActive_ = false;
    isFinished_ = true;
    if (save_) {
        save_->isFinished = true;
        SaveController::MarkAsSaveIsRequired();
    }
    engine::LogManager::Log("Tutorial left out: " + ClassName());
}

void BaseTutorial::Unload() {
    if (isInitialised_) OnUnloaded();
}

}  // namespace game
