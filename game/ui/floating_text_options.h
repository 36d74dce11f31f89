#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/types.h"

namespace game {

// What Show does with a notice that cannot appear at once.
enum class FloatingTextQueuePolicy : int32_t {
    Enqueue = 0,        // wait in the queue (up to the pending limit)
    DropNewest = 1,     // give up on the new notice
    ReplaceOldest = 2,  // make room by removing the oldest shown notice
};

// How one notice looks, how long it stays and how it merges with others. Passed by value: the
// controller keeps its own copy. Out-of-range values are clamped where they are used.
//
// Anchor and Offset measure y upwards from the bottom of the safe area (unlike RectTransform),
// so the default anchor 0.65 sits above the middle of the screen and notices stack downwards.
struct FloatingTextOptions {
    float Duration = 2.0f;        // seconds on screen; at least 0.01
    float FadeIn = 0.15f;         // clamped to [0, Duration / 2]
    float FadeOut = 0.3f;         // clamped to [0, Duration / 2]
    engine::Vec2 Anchor{0.5f, 0.65f};
    engine::Vec2 Offset{0, 0};
    engine::Vec2 Padding{24, 12};  // x at most 10 % of the safe width, y 10 % of the safe height
    float MaxWidthRatio = 0.8f;    // of the safe width, clamped to [0.05, 0.8]
    float FontSize = 0;            // 0 or less: the notice style's size
    float LineSpacing = 0;         // extra space between lines, canvas units
    int32_t MaxLines = 4;          // at least 1; longer texts end in an ellipsis
    int32_t Priority = 0;          // higher waits less in the queue
    // Fully transparent (the default) draws the notice style's own soft dark pill.
    engine::Color BackgroundColor{0, 0, 0, 0};
    engine::Color TextColor{1, 1, 1, 1};
    std::string MergeKey;          // empty: never merges
    float MergeWindow = 0.5f;      // seconds after its last merge that a notice accepts another
    int32_t Value = 0;             // what merging adds up
    // Text of a merged notice from the summed value; without one the texts are joined by lines.
    std::function<std::string(int32_t)> ValueFormatter;
    FloatingTextQueuePolicy QueuePolicy = FloatingTextQueuePolicy::Enqueue;
    bool Immediate = false;        // skip the interval between notices when the stack has room
};

}  // namespace game
