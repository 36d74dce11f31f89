/*
 * Starts the SDK components on its own node, hands their tasks to the loader, and checks once a
 * frame until they have finished.
 */
#include "game/boot/sdk_initializer.h"

#include "game/boot/game_loading.h"

namespace game {

void SDKInitializer::Init() {
    isCompleted = false;
    behaviors = node()->GetComponents<SDKBehavior>();
    for (auto* b : behaviors) b->Init();
    tasksBehaviors = node()->GetComponents<ISDKTaskBehavior>();
    for (auto* t : tasksBehaviors) {
        t->Init(this);
        GameLoading::AddTask(t->Task());
    }
    StartRoutine(TaskCheckRoutine());
}

engine::Routine SDKInitializer::TaskCheckRoutine() {
    co_await engine::NextFrame();
    while (!isCompleted) {
        bool allDone = true;
        // A task that is still missing counts as unfinished, so the wait goes on.
        for (auto* t : tasksBehaviors)
            if (!t->Task() || !t->Task()->IsFinished()) allDone = false;
        if (tasksBehaviors.empty() || allDone) OnTasksCompleted();
        if (isCompleted) break;
        co_await engine::NextFrame();
    }
}

void SDKInitializer::OnTasksCompleted() {
    // The method is public, so this guard keeps a second call from notifying the behaviors again.
    if (isCompleted) return;
    isCompleted = true;
    for (auto* b : behaviors) b->OnUserConsentReceived();
}

}  // namespace game
