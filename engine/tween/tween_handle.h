#pragma once
#include <cstdint>

namespace engine::tween {

class TweenManager;

// Refers to one tween, delayed call or wait. It is a plain value: copying it is free and it
// stays safe to use after the tween ended (it reports inactive and ignores calls), even when
// the manager has reused the tween's storage for a newer one. A default handle refers to
// nothing. The manager must outlive its handles (the shared instance lives for the process).
class TweenHandle {
public:
    TweenHandle() = default;

    bool IsActive() const;
    bool IsPaused() const;
    // Stops the tween. With complete, it first jumps to its final value and runs OnComplete.
    void Kill(bool complete = false);
    void Complete() { Kill(true); }
    // A paused tween keeps its place (delay included) until it is resumed.
    void SetPaused(bool paused);

    bool operator==(const TweenHandle&) const = default;

protected:
    friend class TweenManager;
    TweenHandle(TweenManager* manager, uint32_t slot, uint32_t generation)
        : manager_(manager), slot_(slot), generation_(generation) {}

    TweenManager* manager_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
};

}  // namespace engine::tween
