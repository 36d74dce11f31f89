// Frame time as the headless frame loop produces it from the manual clock.
#include "engine/core/time.h"

#include <gtest/gtest.h>

#include "support/headless_app.h"

namespace engine {
namespace {

constexpr double kStep = 1.0 / 60.0;
constexpr int64_t kStartMillis = 1'767'225'600'000;  // the fixture's clock start

// Each case runs 30 frames of 1/60 s. Game time follows the scale while the unscaled and real
// clocks stay at 0.5 s: at scale 0.5 a frame gives 1/120 s and the game clock ends at 0.25 s.
TEST(TimeTest, TimeScaleScalesGameTimeOnly) {
    struct Case {
        float timeScale;
        float expectedDelta;
    };
    // A negative scale is expected to act like zero, so game time stops rather than running
    // backwards.
    const Case cases[] = {{1.0f, float(kStep)}, {0.5f, float(kStep) / 2}, {2.0f, float(kStep) * 2},
                          {0.0f, 0.0f},        {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeScale);
        // A new app for each case, because Time is static and the checks below count frames and
        // seconds from zero.
        test_support::HeadlessApp app;
        Time::timeScale = c.timeScale;
        app.RunFrames(30);
        EXPECT_EQ(Time::frameCount, 30);
        EXPECT_FLOAT_EQ(Time::deltaTime, c.expectedDelta);
        EXPECT_NEAR(Time::time, 30.0 * c.expectedDelta, 1e-6);
        EXPECT_FLOAT_EQ(Time::unscaledDeltaTime, float(kStep));
        EXPECT_NEAR(Time::unscaledTime, 30 * kStep, 1e-9);
        EXPECT_NEAR(Time::realtimeSinceStartup(), 30 * kStep, 1e-9);
    }
}

TEST(TimeTest, ALongGapIsClampedInGameTimeButNotInRealTime) {
    struct Case {
        float timeScale;
        float expectedDelta;
    };
    // The clamp comes before the scale: the gap is cut to 1/3 s, and scale 0.5 then halves that to
    // 1/6 s.
    for (const Case& c : {Case{1.0f, 1.0f / 3.0f}, Case{0.5f, 1.0f / 6.0f}}) {
        SCOPED_TRACE(c.timeScale);
        test_support::HeadlessApp app;
        // One ordinary frame first, so the gap lies between two frames; real time then ends at 5 s
        // plus two steps.
        app.RunFrames(1);
        Time::timeScale = c.timeScale;
        const double gameBefore = Time::time;
        app.clock().Advance(5.0);  // the phone slept
        app.RunFrames(1);
        EXPECT_FLOAT_EQ(Time::deltaTime, c.expectedDelta);
        EXPECT_NEAR(Time::time - gameBefore, c.expectedDelta, 1e-6);
        EXPECT_NEAR(Time::unscaledDeltaTime, 5.0 + kStep, 1e-5);
        EXPECT_NEAR(Time::realtimeSinceStartup(), 5.0 + 2 * kStep, 1e-9);
        app.RunFrames(1);
        EXPECT_FLOAT_EQ(Time::unscaledDeltaTime, float(kStep)) << "the next frame is normal again";
    }
}

TEST(TimeTest, TheWallClockJumpsOnItsOwnAndOtherwiseRunsWithRealTime) {
    test_support::HeadlessApp app;
    EXPECT_EQ(Time::UtcNowUnixMillis(), kStartMillis);
    // Advance moves real time and the wall clock together, whereas AdvanceUtc below moves the wall
    // clock alone.
    app.clock().Advance(2.5);
    EXPECT_EQ(Time::UtcNowUnixMillis(), kStartMillis + 2500);

    app.clock().AdvanceUtc(86'400);  // a day later by the device clock only
    EXPECT_EQ(Time::UtcNowUnixMillis(), kStartMillis + 2500 + 86'400'000);
    app.RunFrames(1);
    // Only the 2.5 s advance and one frame count here; the added day must not show up.
    EXPECT_NEAR(Time::realtimeSinceStartup(), 2.5 + kStep, 1e-9);
    EXPECT_LT(Time::deltaTime, 0.5f) << "a wall clock jump is not game time";

    const int64_t before = Time::UtcNowUnixMillis();
    app.clock().AdvanceUtc(-2 * 86'400.0);  // the player set the clock back
    EXPECT_EQ(Time::UtcNowUnixMillis() - before, -2 * 86'400'000);
    app.clock().SetUtc(kStartMillis);
    EXPECT_EQ(Time::UtcNowUnixMillis(), kStartMillis);
    EXPECT_DOUBLE_EQ(Time::UtcNowUnixSeconds(), kStartMillis / 1000.0);
}

TEST(TimeTest, FramesMoveTheWallClockByWholeMilliseconds) {
    test_support::HeadlessApp app;
    // Six frames of 16.67 ms must add up to 100 ms. Cutting each frame to 16 whole milliseconds
    // would give 96, so the fractions have to carry over between frames.
    app.RunSeconds(0.1);
    EXPECT_EQ(Time::frameCount, 6);
    EXPECT_EQ(Time::UtcNowUnixMillis(), kStartMillis + 100);
    app.RunSeconds(1.0);
    EXPECT_EQ(Time::UtcNowUnixMillis(), kStartMillis + 1100);
}

}  // namespace
}  // namespace engine
