/*
 * Implements the real and manual clocks and the per-frame time values derived from whichever clock
 * is installed. BeginFrame measures the real time since the previous frame, then caps and scales
 * it into game time. Reset sets the starting point for that measurement, so SetClock must call it.
 */
#include "engine/core/time.h"

#include <algorithm>
#include <cmath>

namespace engine {

SystemClock::SystemClock() : start_(std::chrono::steady_clock::now()) {}
SystemClock::SystemClock(int64_t utcStartUnixMillis)
    : start_(std::chrono::steady_clock::now()), utcStart_(utcStartUnixMillis) {}

double SystemClock::RealSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int64_t SystemClock::UtcUnixMillis() const {
    // A negative utcStart_ means that no start was chosen, and the system's wall clock is read
    // instead.
    if (utcStart_ >= 0) return utcStart_ + static_cast<int64_t>(RealSeconds() * 1000.0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ManualClock::ManualClock(int64_t utcStartUnixMillis) : utcStart_(utcStartUnixMillis) {}

int64_t ManualClock::UtcUnixMillis() const {
    return utcStart_ + std::llround(real_ * 1000.0) + utcOffsetMillis_;
}

void ManualClock::SetUtc(int64_t unixMillis) {
    // Replaces any earlier offset. With a start of 1000 and 2.5 s elapsed the base is 3500, so
    // SetUtc(10000) stores 6500.
    utcOffsetMillis_ = unixMillis - (utcStart_ + std::llround(real_ * 1000.0));
}

Clock& Time::GetClock() {
    if (!clock_) clock_ = std::make_shared<SystemClock>();
    return *clock_;
}

void Time::SetClock(std::shared_ptr<Clock> clock) {
    // A null clock makes Reset fall back to a new SystemClock through GetClock.
    clock_ = std::move(clock);
    Reset();
}

void Time::Reset() {
    deltaTime = unscaledDeltaTime = 0;
    timeScale = 1;
    time = 0;
    frameCount = 0;
    lastReal_ = GetClock().RealSeconds();
    unscaledTime = realtimeSinceStartup_ = lastReal_;
}

double Time::realtimeSinceStartup() { return GetClock().RealSeconds(); }

int64_t Time::UtcNowUnixMillis() { return GetClock().UtcUnixMillis(); }

void Time::BeginFrame() {
    double now = GetClock().RealSeconds();
    double dt = std::max(0.0, now - lastReal_);
    lastReal_ = now;
    unscaledDeltaTime = static_cast<float>(dt);
    // Only game time is capped and scaled: a 2 s stall at timeScale 0.5 gives a deltaTime of about
    // 0.167 with the default cap of 1/3, while unscaledDeltaTime stays 2. A negative scale counts
    // as 0.
    float scaled = static_cast<float>(std::min(dt, static_cast<double>(maximumDeltaTime))) * std::max(0.0f, timeScale);
    deltaTime = scaled;
    time += scaled;
    unscaledTime = now;
    realtimeSinceStartup_ = now;
    ++frameCount;
}

}  // namespace engine
