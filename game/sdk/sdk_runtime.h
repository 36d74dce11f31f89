#pragma once
#include <functional>

#include "engine/core/node.h"
#include "engine/core/routine.h"

namespace game {

// The object the host-backed services run their timed routines on (catalogue retries, redeem
// time-outs). One per app: it lives on a node that survives scene changes, and while it lives it
// is the instance everyone finds.
class SdkRuntime final : public engine::Component {
public:
    static SdkRuntime* Instance() { return instance_; }
    // The live instance, else the one on `owner` (added there when it has none).
    static SdkRuntime* Ensure(engine::Node& owner);
    // The live instance, else one on a new node "SDK Runtime" that survives scene changes.
    static SdkRuntime* Persistent();

    // A routine that is not valid starts nothing and gives an empty handle.
    engine::RoutineHandle Run(engine::Routine routine);
    void Stop(engine::RoutineHandle& handle);

    // The app's pause, resume and quit reach the host: a pause also stops it (an upload may
    // follow), a resume tells whoever listens that the game is in front again.
    static inline std::function<void()> OnForegrounded;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

    void Awake() override;
    void OnDestroy() override;

private:
    static inline SdkRuntime* instance_ = nullptr;
};

}  // namespace game
