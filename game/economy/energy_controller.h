#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/node.h"
#include "game/boot/init_module.h"
#include "game/economy/energy_data.h"
#include "game/economy/resources_save.h"

namespace game {

// The board's production resource. Energy regenerates one point per interval up to the cap,
// also while the game is closed (caught up at start and on resume); energy items, rewards and
// recoveries may lift it above the cap. The balance and the time of the last regeneration step
// live in the "Resources" save object.
//
// Only regeneration steps, the first start and the catch-up move the timestamp; spending and
// adding leave it alone. So energy spent after standing full for a while is caught up from the
// last step at the next resume.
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
    // Adds the points of the whole intervals since the last step; the part of an interval that
    // had already passed is dropped.
    static void RecoverOffline();
    // One regeneration step.
    static void Tick();
    static float GetInitialRegenDelay();

    // The one-time free recovery; it is spent once and never comes back.
    static bool IsEnergyFirstTimeFree();
    static void ConsumeFirstTimeFree();

    void Unload();

private:
    static bool Check();
    void AddInternal(int32_t amount, bool setTimestamp, bool ignoreCap);
    void Apply(int64_t value);
    // Seconds since the last step (negative when the clock was turned back); false without one.
    bool ElapsedSeconds(double& seconds) const;
    void StampNow();

    static inline EnergyController* instance_ = nullptr;
    EnergyData data_;
    std::shared_ptr<ResourcesSave> save_;
    int32_t current_ = 0;
};

// Drives regeneration while the game runs, on real time so a paused game keeps regenerating.
// It starts over from the saved timestamp when the app comes back from the background or
// regains focus, after catching up what passed meanwhile.
class EnergyRegenerationRunner : public engine::Component {
public:
    void Start() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    // Stops the routine, catches up and starts again from the regeneration delay.
    void Resynchronize();

private:
    engine::Routine Run();
    engine::RoutineHandle routine_;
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
