#pragma once
#include <cstdint>

namespace engine::tween {

// How a looping tween starts its next cycle.
enum class LoopType : uint8_t {
    Restart,      // jump back to the start value
    Yoyo,         // play the cycle backwards (the exact reverse, easing included), then forwards again
    Incremental,  // continue from where the cycle ended by the same change
};

}  // namespace engine::tween
