/*
 * Runs the start-up sequence as a coroutine that begins in Awake and ends with the loading
 * object's destruction. Bootstrap runs the Initializer's setup, then LoadingRoutine goes through
 * loading steps, modules, SDK behaviours, tasks and the first scene, sending progress to the view.
 * Static members carry the tasks, message and flags, so other code can set them without holding
 * the object.
 */
#include "game/boot/game_loading.h"

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "game/core/content_errors.h"
#include "game/boot/initializer.h"
#include "game/boot/loading_step.h"

namespace game {

using engine::LogCategory;
using engine::LogManager;

// The list does not own its tasks: a task must stay alive until it has finished or OnDestroy has
// emptied the list. Null is ignored.
void GameLoading::AddTask(LoadingTask* task) {
    if (task) loadingTasks.push_back(task);
}

void GameLoading::Awake() {
    instance = this;
    IsActive = true;
    // LoadingRoutine adds one to this index to find the first game scene. A node without a scene
    // counts as index 0, which leads to scene 1.
    loadingSceneIndex_ = node()->scene() ? node()->scene()->buildIndex() : 0;
    // The routine and the screen must live on while the first game scene replaces the loading
    // scene.
    engine::Node::DontDestroyOnLoad(node());
    loadingGraphics = node()->GetComponentInChildren<ILoadingGraphics>(true);
    if (loadingGraphics)
        loadingGraphics->Init(this);
    else
        LogManager::LogWarning("[GameLoading]: No ILoadingGraphics found in children — loading UI will not work.",
                               LogCategory::Systems);
    StartRoutine(Bootstrap());
}

void GameLoading::OnDestroy() {
    IsActive = false;
    isReadyToHide = false;
    loadingTasks.clear();
    OnLoadingCompleted.Clear();
    if (instance == this) instance = nullptr;
}

void GameLoading::OnLoadingFinished() {
    // Cleared before the event, so listeners already see loading as over.
    IsActive = false;
    OnLoadingCompleted.Invoke();
    engine::Node::Destroy(node());
}

engine::Routine GameLoading::Bootstrap() {
    co_await engine::NextFrame();
    co_await engine::EndOfFrame();
    if (initializer) initializer->Init();
    co_await LoadingRoutine();
}

engine::Routine GameLoading::LoadingRoutine() {
    auto show = [this](float progress, const std::string& message) {
        if (loadingGraphics) loadingGraphics->SetLoadingState(progress, message);
    };

    // A damaged packaged file stops the start here, before anything could be saved over the
    // player's progress; no retry can mend it.
    auto stopOnContentErrors = [this]() {
        if (!ContentErrors::Any()) return false;
        if (loadingGraphics)
            loadingGraphics->ShowFatalError("A game file is damaged and the game cannot start. Please reinstall it.\n\n" +
                                            ContentErrors::Summary());
        return true;
    };
    if (stopOnContentErrors()) co_return;

    // 1. Loading steps (the connection check), each retried until it passes.
    std::vector<ILoadingStep*> steps;
    if (initializer) steps = initializer->node()->GetComponents<ILoadingStep>();
    for (size_t i = 0; i < steps.size(); ++i) {
        ILoadingStep* step = steps[i];
        // The steps share the first tenth of the bar: with two steps the first shows 0 and the
        // second 0.05.
        const float progress = static_cast<float>(i) / static_cast<float>(steps.size()) * 0.1f;
        show(progress, step->LoadingMessage());
        while (true) {
            bool done = false, ok = false;
            // The callback writes to locals of this loop pass, and a step may report after its
            // routine has ended. Waiting for done keeps those locals alive until the result is in.
            engine::Routine execute = step->Execute(initializer, [&](bool result) {
                done = true;
                ok = result;
            });
            co_await execute;
            engine::WaitUntil stepDone([&] { return done; });
            co_await stepDone;
            if (ok) break;
            if (loadingGraphics) loadingGraphics->ShowErrorMessage(step->ErrorMessage());
            // Reset after the error is shown, so a retry requested earlier does not skip the wait.
            retryRequested = false;
            while (!retryRequested) co_await engine::NextFrame();
            if (loadingGraphics) loadingGraphics->HideErrorMessage();
            show(progress, step->LoadingMessage());
        }
    }

    // 2-3. Modules, then the SDK behaviours.
    show(0.1f, "Loading..");
    if (initializer) {
        co_await initializer->InitModulesAsync();
        initializer->InitSDKs();
    }
    // Checked again because the steps and modules above may have reported damaged files since the
    // first check.
    if (stopOnContentErrors()) co_return;

    // 4. Loading tasks, one check per frame.
    for (size_t i = 0; i < loadingTasks.size();) {
        // Tasks run one after another: the next is activated once the current one has finished.
        // Finished tasks cost no frame, and the size is read anew on each pass, so a task added
        // meanwhile is still run.
        LoadingTask* task = loadingTasks[i];
        if (!task->IsActive()) task->Activate();
        if (task->IsFinished()) {
            ++i;
            continue;
        }
        co_await engine::NextFrame();
    }

    // 5-6. The first game scene, in the background.
    co_await engine::NextFrame();
    co_await engine::NextFrame();
    auto& scenes = engine::SceneManager::Instance();
    int index = LoadingSceneBuildIndex;
    if (index == -1) index = loadingSceneIndex_ + 1;
    // The minimum time counts from the start of the scene load, not from the start of the whole
    // sequence.
    const double minimumFinish = engine::Time::realtimeSinceStartup() + MINIMUM_LOADING_TIME;
    loadingOperation = scenes.LoadSceneAsync(index);
    if (!loadingOperation) engine::PlatformLog::Error("[Loading]: First scene is missing!");

    // 7-8. Progress while the scene loads and until the minimum time has passed.
    co_await engine::NextFrame();
    loadingMessage = "Loading..";
    while (true) {
        // A missing operation counts as loaded, so the screen still completes after the minimum
        // time.
        bool loaded = !loadingOperation || loadingOperation->isDone();
        if (loaded && engine::Time::realtimeSinceStartup() >= minimumFinish) break;
        float p = loadingOperation ? loadingOperation->progress() : 1.0f;
        // Scene progress fills the bar from 0.2 to 0.9: 0.5 shows 0.55, and a negative value stays
        // at 0.2.
        show(p < 0 ? 0.2f : 0.2f + 0.7f * std::min(p, 1.0f), loadingMessage);
        co_await engine::NextFrame();
    }
    show(1.0f, "Completed");

    // 10. Manual hold (unused by the game).
    if (useManualControl) {
        const double warnAt = engine::Time::realtimeSinceStartup() + 10.0;
        bool warned = false;
        // A flag set before this point passes straight through. Otherwise the error is logged once
        // after ten seconds and the wait goes on.
        while (!isReadyToHide) {
            if (!warned && engine::Time::realtimeSinceStartup() >= warnAt) {
                warned = true;
                engine::PlatformLog::Error(
                    "[Loading]: Seems like you forget to call MarkAsReadyToHide method to finish the loading process.");
            }
            co_await engine::NextFrame();
        }
    }

    // 11. The view fades out and calls OnLoadingFinished.
    if (loadingGraphics) loadingGraphics->OnLoadingFinished();
    else OnLoadingFinished();
}

}  // namespace game
