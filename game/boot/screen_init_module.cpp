/*
 * Applies the sleep timeout and target frame rate at start-up, and reserves room for tweens, which
 * are killed on unload.
 */
#include "game/boot/screen_init_module.h"

#include "engine/core/screen.h"
#include "engine/tween/tween_manager.h"

namespace game {

int ScreenInitModule::ChooseFrameRate(uint32_t numerator, uint32_t denominator) const {
    // Integer division drops the fraction: 60000/1001 gives 59. A zero in either part falls back
    // to the default rate and avoids dividing by zero.
    if (setFrameRateAutomatically && numerator != 0 && denominator != 0) return static_cast<int>(numerator / denominator);
    return static_cast<int>(defaultFrameRate);
}

engine::Routine ScreenInitModule::InitAsync(engine::Node*) {
    engine::Screen::sleepTimeout = sleepTimeout;
    auto rate = engine::Screen::currentRefreshRate;
    engine::Screen::targetFrameRate = ChooseFrameRate(rate.numerator, rate.denominator);
    co_return;
}

engine::Routine TweenInitModule::InitAsync(engine::Node*) {
    engine::tween::TweenManager::Instance().Reserve(static_cast<size_t>(capacity));
    co_return;
}

void TweenInitModule::Unload() { engine::tween::TweenManager::Instance().KillAll(false); }

}  // namespace game
