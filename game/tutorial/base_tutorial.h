#pragma once
#include <memory>
#include <string>

#include "engine/core/node.h"
#include "game/tutorial/tutorial_base_save.h"

namespace game {

// One guided sequence of the game. It starts at most once per player: finishing it is saved,
// and a finished tutorial never starts again.
class BaseTutorial : public engine::Component {
public:
    bool IsActive() const { return isActive_; }
    bool IsFinished() const { return isFinished_; }
    bool IsInitialised() const { return isInitialised_; }

    // The name the save key and the logs use. Each tutorial spells it out as a literal
    // ("FirstStartTutorial"), so renaming or moving the type never loses a player's progress.
    virtual std::string ClassName() const = 0;

    // Reads the saved state once; later calls do nothing.
    void Init();
    void StartTutorial();
    void FinishTutorial();
    // Saves the tutorial as finished without playing it or its ending (a start that asks to
    // leave the tutorials out). Nothing for a finished one.
    void Skip();
    // Lets an initialised tutorial let go of what it holds in the scene.
    void Unload();

protected:
    virtual void OnInitialised() = 0;
    virtual void OnStarted() = 0;
    virtual void OnFinished() = 0;
    virtual void OnUnloaded() {}

private:
    std::shared_ptr<TutorialBaseSave> save_;
    bool isActive_ = false;
    bool isFinished_ = false;
    bool isInitialised_ = false;
};

}  // namespace game
