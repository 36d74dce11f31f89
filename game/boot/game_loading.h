#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "game/boot/loading_graphics.h"
#include "game/core/loading_task.h"

namespace game {

class Initializer;

// Drives everything before the first game scene: start-up object, loading steps, modules, SDK
// behaviours, loading tasks, and the background load of the first scene behind the loading
// screen, which stays up for at least MINIMUM_LOADING_TIME.
class GameLoading : public engine::Component {
public:
    static constexpr float MINIMUM_LOADING_TIME = 2.0f;

    Initializer* initializer = nullptr;
    bool useManualControl = false;
    bool retryRequested = false;
    ILoadingGraphics* loadingGraphics = nullptr;

    static inline GameLoading* instance = nullptr;
    static inline bool IsActive = false;
    static inline engine::Event<> OnLoadingCompleted;
    static inline std::shared_ptr<engine::AsyncOperation> loadingOperation;
    static inline bool isReadyToHide = false;
    static inline std::string loadingMessage;
    static inline std::vector<LoadingTask*> loadingTasks;
    static inline int LoadingSceneBuildIndex = -1;

    static void AddTask(LoadingTask* task);
    static void MarkAsReadyToHide() { isReadyToHide = true; }
    static void SetLoadingMessage(const std::string& message) { loadingMessage = message; }
    void RetryConnection() { retryRequested = true; }
    // Called by the view once it has faded out.
    void OnLoadingFinished();

    void Awake() override;
    void OnDestroy() override;

private:
    engine::Routine Bootstrap();
    engine::Routine LoadingRoutine();
    int loadingSceneIndex_ = 0;
};

}  // namespace game
