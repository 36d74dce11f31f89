#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/core/init_module.h"
#include "game/economy/energy_data.h"
#include "game/economy/resources_save.h"

namespace game {

// The board's production resource. Energy regenerates one point per interval up to the cap,
// also while the game is closed; energy items, rewards and recoveries may lift it above the cap.
// The balance and the start of the interval now running live in the "Resources" save object.
//
// That saved time on the wall clock is the one answer to "when does the next point come": the
// header timer counts down to it, the runner pays the point when it is reached, and catching up
// after the game was closed, paused or out of focus pays the whole intervals since and keeps the
// part of an interval already waited. Energy at or above the cap earns nothing, so falling below
// it starts a fresh interval at that moment.
class EnergyController {
public:
    explicit EnergyController(const EnergyData& data);
    ~EnergyController();
    EnergyController(const EnergyController&) = delete;
    EnergyController& operator=(const EnergyController&) = delete;

    // (current, max), after every change.
    static inline engine::Event<int32_t, int32_t> OnEnergyChanged;

    static bool IsInitialized() { return instance_ != nullptr; }
    static int32_t Current();
    static int32_t Max();
    static int32_t RegenIntervalSeconds();
    static std::string Icon();
    // The configuration in use; null without a controller.
    static const EnergyData* Data();

    // False, changing nothing, when there is less than `amount`.
    static bool TrySpend(int32_t amount);
    // Without ignoreCap the result stops at the cap (a balance already above it is kept as it is).
    static void Add(int32_t amount, bool ignoreCap = false);
    static void Set(int32_t amount);

    static float GetSecondsUntilNext();
    static float GetSecondsUntilFull();
    // Adds the points of the whole intervals since the saved time and moves it on by as many
    // intervals (to now when that fills up). Cheap when nothing is due: the runner calls it
    // every frame.
    static void RecoverOffline();
    // One regeneration step now: a point, and the next interval starts at once.
    static void Tick();
    // Seconds until the interval now running ends, whatever the balance.
    static float GetInitialRegenDelay();

    // The one-time free recovery; it is spent once and never comes back.
    static bool IsEnergyFirstTimeFree();
    static void ConsumeFirstTimeFree();

    void Unload();

private:
    static bool Check();
    void AddCapped(int32_t amount, bool ignoreCap);
    void Apply(int64_t value);
    int64_t IntervalTicks() const;
    // Ticks at which the interval now running began; false without a saved time. A saved time
    // ahead of `now` (the clock was turned back) is brought back by whole intervals to less
    // than one interval ahead.
    bool IntervalStart(int64_t now, int64_t& start) const;
    void StampNow();

    static inline EnergyController* instance_ = nullptr;
    EnergyData data_;
    std::shared_ptr<ResourcesSave> save_;
    int32_t current_ = 0;
};

// Pays regeneration while the game runs: every frame, whatever the time scale, it pays the
// points the saved time says are due, so a point comes exactly when the timer runs out. Coming
// back from the background or regaining focus catches up at once, before the first frame.
class EnergyRegenerationRunner : public engine::Component {
public:
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    // Catches up what passed meanwhile.
    void Resynchronize();
};

class EnergyInitModule : public InitModule {
public:
    std::string dataFile = "config/energy.json";
    std::string ModuleName() const override { return "Energy"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    EnergyData data_;
    std::unique_ptr<EnergyController> controller_;
    EnergyRegenerationRunner* runner_ = nullptr;
    std::weak_ptr<const void> runnerLife_;
};

// The "Energy" entry of the module catalogue.
void RegisterEnergyModule();
// The automation snapshot's "energy" section.
void RegisterEnergyAutomation();

}  // namespace game
