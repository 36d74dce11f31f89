#pragma once
#include "game/core/init_module.h"

namespace game {

enum class AllowedFrameRates { Rate30 = 30, Rate60 = 60, Rate90 = 90, Rate120 = 120 };

class ScreenInitModule : public InitModule {
public:
    bool setFrameRateAutomatically = false;
    AllowedFrameRates defaultFrameRate = AllowedFrameRates::Rate60;
    AllowedFrameRates batterySaveFrameRate = AllowedFrameRates::Rate30;
    int sleepTimeout = -1;

    std::string ModuleName() const override { return "Screen Settings"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    // The frame rate the module picks for a display.
    int ChooseFrameRate(uint32_t numerator, uint32_t denominator) const;
};

// Starts the tween engine before anything animates.
class TweenInitModule : public InitModule {
public:
    int capacity = 512;
    std::string ModuleName() const override { return "Tweens"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;
};

}  // namespace game
