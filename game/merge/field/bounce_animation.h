#pragma once
#include <memory>

namespace engine::ui {
class RectTransform;
}

namespace game {

struct BounceSettings;

// The short squash-and-stretch bounce shared by selections, spawners and collected items.
// One bounce runs per object at a time: starting one stops the running one.
class BounceAnimation {
public:
    // The default settings come from the game data ("Game Settings").
    static void Play(engine::ui::RectTransform* target, std::weak_ptr<const void> life,
                     const BounceSettings* settings = nullptr);
    static void Stop(engine::ui::RectTransform* target);
    static bool IsPlaying(engine::ui::RectTransform* target);
    // Scale at time t (0..1) of the default curve with the given peak.
    static float Evaluate(float t, float peak = 1.15f);
};

}  // namespace game
