#pragma once
#include <chrono>
#include <cstdint>
#include <memory>

namespace engine {

// The one source of time. Game time, real time and the wall clock are all read through it,
// so tests and the headless runner can move any of them at will.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic seconds since the clock was made.
    virtual double RealSeconds() const = 0;
    // Wall clock, Unix milliseconds (UTC).
    virtual int64_t UtcUnixMillis() const = 0;
};

class SystemClock final : public Clock {
public:
    SystemClock();
    // Starts the wall clock at a chosen instant; it then runs with real time.
    explicit SystemClock(int64_t utcStartUnixMillis);
    double RealSeconds() const override;
    int64_t UtcUnixMillis() const override;

private:
    std::chrono::steady_clock::time_point start_;
    int64_t utcStart_ = -1;
};

// A clock that moves only when told: real time by Advance, the wall clock along with it
// plus any extra jump (a device whose clock was changed, a phone left closed for a day).
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t utcStartUnixMillis = 1'767'225'600'000);  // 2026-01-01T00:00:00Z
    double RealSeconds() const override { return real_; }
    int64_t UtcUnixMillis() const override;
    void Advance(double seconds) { real_ += seconds; }
    void AdvanceUtc(double seconds) { utcOffsetMillis_ += static_cast<int64_t>(seconds * 1000.0); }
    void SetUtc(int64_t unixMillis);

private:
    double real_ = 0;
    int64_t utcStart_;
    int64_t utcOffsetMillis_ = 0;
};

// Frame-level view of the clock, in the shape game code expects.
class Time {
public:
    static inline float deltaTime = 0;
    static inline float unscaledDeltaTime = 0;
    static inline float timeScale = 1;
    static inline double time = 0;            // game time, scaled
    static inline double unscaledTime = 0;    // real time at the start of this frame
    static inline double realtimeSinceStartup_ = 0;
    static inline int64_t frameCount = 0;
    static inline float maximumDeltaTime = 1.0f / 3.0f;

    // Real time now (not frozen at the frame start).
    static double realtimeSinceStartup();
    static int64_t UtcNowUnixMillis();
    static double UtcNowUnixSeconds() { return static_cast<double>(UtcNowUnixMillis()) / 1000.0; }

    static Clock& GetClock();
    // Installs a clock (the application owns it) and restarts frame time from it.
    static void SetClock(std::shared_ptr<Clock> clock);
    // Called once at the start of every frame by the frame loop.
    static void BeginFrame();
    static void Reset();

private:
    static inline std::shared_ptr<Clock> clock_;
    static inline double lastReal_ = 0;
};

}  // namespace engine
