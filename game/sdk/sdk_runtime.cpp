/*
 * Keeps one runtime component in instance_ and passes the app's pause, resume and quit from it to
 * SdkHost.
 */
#include "game/sdk/sdk_runtime.h"

#include "game/sdk/sdk_host.h"

namespace game {

SdkRuntime* SdkRuntime::Ensure(engine::Node& owner) {
    if (instance_) return instance_;
    if (auto* attached = owner.GetComponent<SdkRuntime>()) {
        instance_ = attached;
        return attached;
    }
    auto* created = owner.AddComponent<SdkRuntime>();
    // Set here as well, so the result does not depend on when Awake runs.
    instance_ = created;
    return created;
}

SdkRuntime* SdkRuntime::Persistent() {
    if (instance_) return instance_;
    auto* node = engine::Node::Create("SDK Runtime");
    engine::Node::DontDestroyOnLoad(node);
    return Ensure(*node);
}

engine::RoutineHandle SdkRuntime::Run(engine::Routine routine) {
    if (!routine.Valid()) return {};
    return StartRoutine(std::move(routine));
}

void SdkRuntime::Stop(engine::RoutineHandle& handle) {
    if (handle) handle.Stop();
}

void SdkRuntime::OnApplicationPause(bool paused) {
    // A second component may exist, since Awake keeps the first; it must not forward the same
    // pause twice.
    if (instance_ != this) return;
    if (paused) {
        SdkHost::ForwardPause();
        SdkHost::ForwardStop();
        return;
    }
    SdkHost::ForwardResume();
    if (OnForegrounded) OnForegrounded();
}

void SdkRuntime::OnApplicationQuit() {
    if (instance_ == this) SdkHost::ForwardDestroy();
}

void SdkRuntime::Awake() {
    if (!instance_) instance_ = this;
}

// Only the current instance clears the pointer, so a spare one going away leaves it in place.
void SdkRuntime::OnDestroy() {
    if (instance_ == this) instance_ = nullptr;
}

}  // namespace game
