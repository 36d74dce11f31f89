#pragma once
#include <vector>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "game/core/ref.h"
#include "game/tutorial/base_tutorial.h"

namespace game {

class TutorialCanvasController;

// The tutorials of one game scene and the layer they draw on. The scene adds its tutorials and
// calls Init once everything they talk to is up.
class TutorialController : public engine::Component {
public:
    static inline TutorialController* instance = nullptr;

    std::vector<Ref<BaseTutorial>> tutorials;
    Ref<TutorialCanvasController> canvasController;

    void Init();
    // Every initialised tutorial lets go of the scene; the scene calls this before it unloads.
    void Unload();
    void OnDestroy() override;

    bool IsInitialised() const { return initialised_; }
    // The tutorial that runs now, or null.
    BaseTutorial* ActiveTutorial() const;

    template <class T>
    static T* GetTutorial() {
        if (!instance || !instance->initialised_) {
            engine::LogManager::LogWarning("[TutorialController] GetTutorial called before Init.");
            return nullptr;
        }
        return instance->Find<T>();
    }
    // Starts the tutorial of that type unless it is finished or running; returns it.
    template <class T>
    static T* ActivateTutorial() {
        if (!instance || !instance->initialised_) {
            engine::LogManager::LogWarning("[TutorialController] ActivateTutorial called before Init.");
            return nullptr;
        }
        T* tutorial = instance->Find<T>();
        if (tutorial) tutorial->StartTutorial();
        return tutorial;
    }

private:
    template <class T>
    T* Find() const {
        for (const auto& t : tutorials)
            if (auto* found = dynamic_cast<T*>(t.get())) return found;
        return nullptr;
    }
    bool initialised_ = false;
};

}  // namespace game
