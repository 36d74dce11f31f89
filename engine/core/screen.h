#pragma once
#include <cstdint>

namespace engine {

struct RefreshRate {
    uint32_t numerator = 60;
    uint32_t denominator = 1;
};

// Display settings the game may change; the platform layer applies them.
class Screen {
public:
    static constexpr int NeverSleep = -1;
    static inline int sleepTimeout = NeverSleep;
    static inline RefreshRate currentRefreshRate{};
    static inline int targetFrameRate = 60;  // frames per second the window loop aims for
};

}  // namespace engine
