/*
 * Keeps the player's energy and restores it with time, one unit per interval, including time spent
 * away from the game. The save holds the amount and the start of the running interval, and
 * progress is computed from that stamp and the wall clock rather than from a running timer. Gains
 * and spending meet in Apply, which limits the value, updates the save and notifies listeners. The
 * init module creates the controller and a runner component that calls RecoverOffline on each
 * update.
 */
#include "game/economy/energy_controller.h"

#include <algorithm>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "game/core/content_errors.h"
#include "engine/core/time.h"
#include "game/save/save_controller.h"

namespace game {

namespace {
constexpr const char* kNotInitialized =
    "[EnergyController]: Not initialized. Add EnergyInitModule to the ProjectInitSettings modules list.";

// Now on the wall clock, pinned to the span a saved time can hold.
int64_t NowTicks() { return ResourcesSave::TicksFromUnixMillis(engine::Time::UtcNowUnixMillis()); }
}  // namespace

EnergyController::EnergyController(const EnergyData& data) : data_(data) {
    if (instance_) {
        engine::LogManager::LogWarning("[EnergyController]: Already initialized.");
        return;
    }
    instance_ = this;
    data_.maxEnergy = std::max(data_.maxEnergy, 0);
    // An interval of at least one second keeps IntervalTicks above zero, which the divisions in
    // IntervalStart and RecoverOffline depend on.
    data_.regenIntervalSeconds = std::max(data_.regenIntervalSeconds, 1);
    save_ = SaveController::GetSaveObject<ResourcesSave>(ResourcesSave::KEY);
    if (!save_) save_ = std::make_shared<ResourcesSave>();  // no save controller: energy that lives for the run

    bool changed = false;
    if (save_->Energy < 0) {
        engine::PlatformLog::Warning("[EnergyController]: The saved energy was negative; starting from 0.");
        save_->Energy = 0;
        changed = true;
    }
    current_ = save_->Energy;
    // Zero energy alone is not a first start: a player who has spent everything also has 0, but
    // with a stamp beside it.
    if (save_->EnergyTimestampBinary == 0 && save_->Energy == 0) {
        // A first start begins full.
        current_ = save_->Energy = data_.maxEnergy;
        changed = true;
    }
    int64_t ticks = 0;
    if (save_->EnergyTimestampBinary != 0 && !ResourcesSave::UnpackTicks(save_->EnergyTimestampBinary, ticks)) {
        engine::PlatformLog::Warning(
            "[EnergyController]: The saved regeneration time is not a date; counting from now.");
        save_->EnergyTimestampBinary = 0;
    }
    if (save_->EnergyTimestampBinary == 0) {
        StampNow();
        changed = true;
    }
    if (changed) SaveController::MarkAsSaveIsRequired();
    // Must come last: it works through instance_ and needs the amount and the stamp in order.
    RecoverOffline();
}

EnergyController::~EnergyController() {
    if (instance_ == this) Unload();
}

void EnergyController::Unload() {
    if (instance_ == this) instance_ = nullptr;
}

// Reports the missing controller for TrySpend. The getters, Add, Set and Tick skip it and quietly
// return an empty value or do nothing.
bool EnergyController::Check() {
    if (instance_) return true;
    engine::PlatformLog::Error(kNotInitialized);
    return false;
}

int32_t EnergyController::Current() { return instance_ ? instance_->current_ : 0; }
int32_t EnergyController::Max() { return instance_ ? instance_->data_.maxEnergy : 0; }
int32_t EnergyController::RegenIntervalSeconds() { return instance_ ? instance_->data_.regenIntervalSeconds : 0; }
std::string EnergyController::Icon() { return instance_ ? instance_->data_.icon : std::string(); }
const EnergyData* EnergyController::Data() { return instance_ ? &instance_->data_ : nullptr; }

bool EnergyController::IsEnergyFirstTimeFree() { return instance_ && instance_->save_->IsEnergyFirstTimeFree; }

// Clears the flag only; the energy stays as it is.
void EnergyController::ConsumeFirstTimeFree() {
    if (!instance_) return;
    instance_->save_->IsEnergyFirstTimeFree = false;
    SaveController::MarkAsSaveIsRequired();
}

int64_t EnergyController::IntervalTicks() const {
    // Widened before the multiplication, so a long interval does not overflow 32 bits.
    return static_cast<int64_t>(data_.regenIntervalSeconds) * ResourcesSave::TICKS_PER_SECOND;
}

void EnergyController::StampNow() { save_->EnergyTimestampBinary = ResourcesSave::PackUtcTicks(NowTicks()); }

// Gives the start of the running interval without changing the save; false means the stamp is not
// a date. With 300-second intervals and a stamp 1000 seconds ahead, 1000 / 300 is 3, so the start
// moves back 900 seconds and lies 100 seconds ahead.
bool EnergyController::IntervalStart(int64_t now, int64_t& start) const {
    if (!ResourcesSave::UnpackTicks(save_->EnergyTimestampBinary, start)) return false;
    if (start > now) {
        // The clock was turned back: the interval that would end furthest in the future ends
        // less than two intervals from now, never later.
        start -= (start - now) / IntervalTicks() * IntervalTicks();
    }
    return true;
}

void EnergyController::Apply(int64_t value) {
    value = std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max());
    // Energy that stood at the cap earned nothing meanwhile: the first interval below it starts
    // now, not at the last step taken before it filled up.
    if (current_ >= data_.maxEnergy && value < data_.maxEnergy) StampNow();
    // The stamp test above needs the old amount, so this assignment follows it. Listeners are told
    // last and find both the amount and the stamp up to date.
    current_ = save_->Energy = static_cast<int32_t>(value);
    SaveController::MarkAsSaveIsRequired();
    OnEnergyChanged.Invoke(current_, data_.maxEnergy);
}

// With a maximum of 30, adding 5 to 28 gives 30, and adding 5 to 40 leaves 40; with ignoreCap the
// second case gives 45.
void EnergyController::AddCapped(int32_t amount, bool ignoreCap) {
    int64_t value = static_cast<int64_t>(current_) + amount;
    // A capped gain never takes away what energy items or recoveries put above the cap.
    if (!ignoreCap && value > data_.maxEnergy) value = std::max<int64_t>(current_, data_.maxEnergy);
    Apply(value);
}

// Spends the whole amount or nothing. An amount of 0 succeeds even with no energy left.
bool EnergyController::TrySpend(int32_t amount) {
    if (!Check()) return false;
    if (amount < 0) {
        engine::PlatformLog::Error("[EnergyController]: TrySpend needs a non-negative amount.");
        return false;
    }
    if (instance_->current_ < amount) return false;
    instance_->Apply(static_cast<int64_t>(instance_->current_) - amount);
    return true;
}

void EnergyController::Add(int32_t amount, bool ignoreCap) {
    if (!instance_) return;
    instance_->AddCapped(amount, ignoreCap);
}

// Not held to the maximum, so it can put energy above the cap; negative amounts become 0 in Apply.
void EnergyController::Set(int32_t amount) {
    if (!instance_) return;
    instance_->Apply(amount);
}

// Credits the whole intervals that have passed since the stamp. With 300-second intervals, a
// maximum of 30 and 27 units, 700 seconds give 2 units: the stamp moves 600 seconds and the other
// 100 still count. After 1000 seconds all 3 missing units are due and energy is full.
void EnergyController::RecoverOffline() {
    if (!instance_) return;
    auto& self = *instance_;
    if (self.current_ >= self.data_.maxEnergy) return;
    const int64_t now = NowTicks();
    int64_t start = 0;
    if (!self.IntervalStart(now, start)) return;
    const int64_t interval = self.IntervalTicks();
    const int64_t n = (now - start) / interval;  // 0 when the clock was turned back
    const int64_t room = static_cast<int64_t>(self.data_.maxEnergy) - self.current_;
    // At the cap the remaining time is dropped, since full energy earns nothing. Below this branch
    // n is smaller than room, so it fits into 32 bits.
    if (n >= room) {
        self.StampNow();
        self.AddCapped(static_cast<int32_t>(room), false);
        return;
    }
    // Stepping the stamp by whole intervals keeps the part of an interval already waited.
    const int64_t stamp = ResourcesSave::PackUtcTicks(start + n * interval);
    if (n == 0) {
        // Runs on every update, so the save is marked only if the stamp really differs, as it does
        // after IntervalStart has pulled back a start in the future.
        if (stamp != self.save_->EnergyTimestampBinary) {
            self.save_->EnergyTimestampBinary = stamp;
            SaveController::MarkAsSaveIsRequired();
        }
        return;
    }
    // Set before the gain, because AddCapped notifies listeners, who may ask for the time until
    // the next unit.
    self.save_->EnergyTimestampBinary = stamp;
    self.AddCapped(static_cast<int32_t>(n), false);
}

// Grants one unit and starts a new interval now, without checking how much time has passed; that
// is up to the caller.
void EnergyController::Tick() {
    if (!instance_) return;
    auto& self = *instance_;
    if (self.current_ >= self.data_.maxEnergy) return;
    self.StampNow();
    self.AddCapped(1, false);
}

// Seconds left in the running interval, even when energy is full; the two methods below handle
// that case. An interval that is over but not yet credited gives 0, and an unreadable stamp gives
// one full interval.
float EnergyController::GetInitialRegenDelay() {
    if (!instance_) return 0;
    const int64_t now = NowTicks();
    int64_t start = 0;
    if (!instance_->IntervalStart(now, start)) return static_cast<float>(instance_->data_.regenIntervalSeconds);
    const int64_t left = std::max<int64_t>(start + instance_->IntervalTicks() - now, 0);
    return static_cast<float>(static_cast<double>(left) / static_cast<double>(ResourcesSave::TICKS_PER_SECOND));
}

float EnergyController::GetSecondsUntilNext() {
    if (!instance_ || instance_->current_ >= instance_->data_.maxEnergy) return 0;
    return GetInitialRegenDelay();
}

float EnergyController::GetSecondsUntilFull() {
    if (!instance_ || instance_->current_ >= instance_->data_.maxEnergy) return 0;
    const auto& d = instance_->data_;
    // The running interval is already covered by the delay, hence the - 1. With a maximum of 30,
    // 27 units, 300-second intervals and 100 seconds left, this is 100 + 300 * 2 = 700.
    return GetInitialRegenDelay() +
           static_cast<float>(d.regenIntervalSeconds) * static_cast<float>(d.maxEnergy - 1 - instance_->current_);
}

// ---- regeneration runner ----

void EnergyRegenerationRunner::Update() { EnergyController::RecoverOffline(); }

// Returning from the background credits the time away at once instead of waiting for the next
// update.
void EnergyRegenerationRunner::OnApplicationPause(bool paused) {
    if (!paused) Resynchronize();
}

void EnergyRegenerationRunner::OnApplicationFocus(bool focused) {
    if (focused) Resynchronize();
}

void EnergyRegenerationRunner::Resynchronize() { EnergyController::RecoverOffline(); }

// ---- init module ----

engine::Routine EnergyInitModule::InitAsync(engine::Node* owner) {
    std::string error;
    EnergyData loaded;
    if (!EnergyData::Load(engine::Paths::AssetFolder() / dataFile, loaded, &error)) {
        // The start stops on the loading screen; no controller means nothing of it is saved.
        ContentErrors::Report(error);
        co_return;
    }
    data_ = loaded;
    controller_ = std::make_unique<EnergyController>(data_);
    // Without an owner there is no runner, and energy then recovers only when something else calls
    // RecoverOffline or Tick.
    if (owner) {
        runner_ = owner->AddComponent<EnergyRegenerationRunner>();
        runnerLife_ = runner_->LifeToken();
    }
    co_return;
}

void EnergyInitModule::Unload() {
    // runner_ is a plain pointer and its node may have been destroyed already, so the life token
    // is checked before the pointer is used.
    if (runner_ && !runnerLife_.expired()) engine::Node::Destroy(runner_);
    runner_ = nullptr;
    if (controller_) controller_->Unload();
    controller_.reset();
}

// A missing "data" setting keeps the module's default file; one that is empty or not a string
// makes the factory return null.
void RegisterEnergyModule() {
    InitModuleCatalog::Register("Energy", {"Energy", false, 0},
                                [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
                                    auto m = std::make_unique<EnergyInitModule>();
                                    if (s.contains("data")) {
                                        if (!s["data"].is_string() || s["data"].get<std::string>().empty())
                                            return nullptr;
                                        m->dataFile = s["data"].get<std::string>();
                                    }
                                    return m;
                                });
}

}  // namespace game
