#include "engine/tween/tween_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/core/log.h"

namespace engine::tween {
namespace {

// Each test owns its manager, so nothing leaks between tests through the shared instance.
class TweenTest : public ::testing::Test {
protected:
    TweenBuilder FloatTween(float& value, float end, float duration) {
        return tweens.To([&value] { return value; }, [&value](float v) { value = v; }, end, duration);
    }
    void Run(int frames, float dt, float unscaledDt) {
        for (int i = 0; i < frames; ++i) tweens.Update(dt, unscaledDt);
    }
    void Run(int frames, float dt) { Run(frames, dt, dt); }

    TweenManager tweens;
};

TEST_F(TweenTest, FloatTweenReadsStartAfterDelayAndLandsExactlyOnEnd) {
    float value = 2.0f;
    int completed = 0;
    auto h = FloatTween(value, 10.0f, 1.0f).SetEase(Ease::InQuad).SetDelay(0.5f).OnComplete([&] { ++completed; });

    Run(1, 0.25f);
    EXPECT_EQ(value, 2.0f);
    value = 4.0f;  // changed during the delay: this is the start value
    Run(1, 0.25f);  // the delay ends exactly here
    EXPECT_EQ(value, 4.0f);
    Run(1, 0.25f);
    EXPECT_FLOAT_EQ(value, 4.0f + 6.0f * 0.0625f);
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(value, 4.0f + 6.0f * 0.5625f);
    EXPECT_TRUE(h.IsActive());
    EXPECT_EQ(completed, 0);

    Run(1, 0.25f);  // 0.5 s delay + 1 s
    EXPECT_EQ(value, 10.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(h.IsActive());
    EXPECT_EQ(tweens.ActiveCount(), 0u);
    Run(3, 0.25f);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, EndValueIsExactEvenWhenTheLerpWouldRound) {
    float value = 0.1f;
    FloatTween(value, 0.7f, 0.3f).SetEase(Ease::OutBack);
    Run(7, 0.05f);
    EXPECT_EQ(value, 0.7f);
}

TEST_F(TweenTest, Loops) {
    struct Case {
        const char* name;
        LoopType type;
        int loops;
        std::vector<float> expected;  // after each 0.5 s frame, linear 0 -> 10 over 1 s
        bool activeAtEnd;
    };
    const Case cases[] = {
        {"restart", LoopType::Restart, 2, {5, 0, 5, 10}, false},
        {"yoyo", LoopType::Yoyo, 2, {5, 10, 5, 0}, false},
        {"yoyo odd", LoopType::Yoyo, 3, {5, 10, 5, 0, 5, 10}, false},
        {"incremental", LoopType::Incremental, 2, {5, 10, 15, 20}, false},
        {"endless yoyo", LoopType::Yoyo, -1, {5, 10, 5, 0, 5, 10, 5, 0, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float value = 0;
        int completed = 0;
        auto h = FloatTween(value, 10.0f, 1.0f).SetLoops(c.loops, c.type).OnComplete([&] { ++completed; });
        Run(1, 0.25f);  // reads the start at 0.25 s into the first cycle
        Run(1, 0.25f);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_FLOAT_EQ(value, c.expected[i]) << "frame " << i;
            Run(1, 0.5f);
        }
        EXPECT_EQ(h.IsActive(), c.activeAtEnd);
        EXPECT_EQ(completed, c.activeAtEnd ? 0 : 1);
        tweens.KillAll();
    }
}

TEST_F(TweenTest, YoyoPlaysTheEaseBackwardsAndCompleteEndsTheCurrentCycle) {
    float value = 0;
    auto h = FloatTween(value, 10.0f, 1.0f).SetEase(Ease::OutQuad).SetLoops(-1, LoopType::Yoyo);
    Run(1, 0.0f);  // starts here
    std::vector<float> forward;
    for (int i = 0; i < 4; ++i) {
        Run(1, 0.25f);
        forward.push_back(value);
    }
    for (int i = 2; i >= 0; --i) {
        Run(1, 0.25f);
        EXPECT_FLOAT_EQ(value, forward[i]);  // the exact mirror of the way out
    }
    h.Complete();  // half-way back: the cycle ends at the start value
    EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(h.IsActive());
}

TEST_F(TweenTest, CurveReplacesTheEase) {
    // An arc: there and back again; the tween must end where the curve ends, not on "end".
    float value = 1.0f;
    FloatTween(value, 3.0f, 1.0f).SetEase(AnimationCurve{{0, 0}, {0.5f, 1}, {1, 0}});
    Run(1, 0.0f);
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(value, 3.0f);
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, GameTimeStandsStillAtTimeScaleZeroUnscaledKeepsGoing) {
    float scaled = 0, unscaled = 0;
    int scaledCalls = 0, unscaledCalls = 0;
    FloatTween(scaled, 1.0f, 1.0f);
    FloatTween(unscaled, 1.0f, 1.0f).SetUnscaled(true);
    tweens.DelayedCall(0.5f, [&] { ++scaledCalls; });
    tweens.DelayedCall(0.5f, [&] { ++unscaledCalls; }, true);

    Run(4, 0.0f, 0.25f);
    EXPECT_EQ(scaled, 0.0f);
    EXPECT_EQ(scaledCalls, 0);
    EXPECT_EQ(unscaled, 1.0f);
    EXPECT_EQ(unscaledCalls, 1);

    Run(2, 0.25f, 0.25f);  // game time resumes where it stood
    EXPECT_FLOAT_EQ(scaled, 0.5f);
    EXPECT_EQ(scaledCalls, 1);
}

TEST_F(TweenTest, PausedTweenKeepsItsPlaceDelayIncluded) {
    float value = 0;
    auto h = FloatTween(value, 1.0f, 1.0f).SetDelay(0.5f);
    Run(1, 0.25f);
    h.SetPaused(true);
    EXPECT_TRUE(h.IsPaused());
    Run(10, 0.25f);
    EXPECT_EQ(value, 0.0f);
    h.SetPaused(false);
    Run(3, 0.25f);  // 0.25 s delay left, then 0.5 s
    EXPECT_FLOAT_EQ(value, 0.5f);
}

TEST_F(TweenTest, KillByTargetWithAndWithoutComplete) {
    int a = 0, b = 0;  // stand-ins for two views
    float a1 = 0, a2 = 0, b1 = 0;
    int aCompleted = 0, aCalls = 0, bCompleted = 0;
    FloatTween(a1, 1.0f, 1.0f).SetTarget(&a).OnComplete([&] { ++aCompleted; });
    tweens.DelayedCall(1.0f, [&] { ++aCalls; }).SetTarget(&a);
    FloatTween(a2, 1.0f, 1.0f).SetTarget(&a).SetDelay(5.0f);
    FloatTween(b1, 8.0f, 1.0f).SetTarget(&b).SetLoops(2, LoopType::Yoyo).OnComplete([&] { ++bCompleted; });
    Run(1, 0.25f);
    ASSERT_TRUE(tweens.IsTweening(&a));

    EXPECT_EQ(tweens.Kill(&a), 3);
    EXPECT_FALSE(tweens.IsTweening(&a));
    EXPECT_TRUE(tweens.IsTweening(&b));
    Run(8, 0.25f);
    EXPECT_FLOAT_EQ(a1, 0.25f);  // left where it was, no callbacks
    EXPECT_EQ(a2, 0.0f);
    EXPECT_EQ(aCompleted + aCalls, 0);
    EXPECT_EQ(bCompleted, 1);  // b ran its two cycles meanwhile
    EXPECT_EQ(tweens.Kill(&a), 0);
    EXPECT_EQ(tweens.Kill(nullptr), 0);

    b1 = 3.0f;
    FloatTween(b1, 8.0f, 1.0f).SetTarget(&b).SetLoops(2, LoopType::Yoyo).OnComplete([&] { ++bCompleted; });
    tweens.DelayedCall(9.0f, [&] { ++aCalls; }).SetTarget(&b).SetDelay(1.0f);
    EXPECT_EQ(tweens.Kill(&b, true), 2);
    EXPECT_EQ(b1, 3.0f);  // not yet started: reads its start, and a yoyo of two cycles ends there
    EXPECT_EQ(bCompleted, 2);
    EXPECT_EQ(aCalls, 1);  // a delayed call completed early fires now
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, CompleteJumpsToTheEndAndRunsOnCompleteOnce) {
    Vec2 pos{1, 1};
    int completed = 0;
    auto h = tweens.To([&] { return pos; }, [&](Vec2 v) { pos = v; }, Vec2{10, -5}, 2.0f)
                 .SetRelative()
                 .SetEase(Ease::OutCubic)
                 .OnComplete([&] { ++completed; });
    Run(1, 0.5f);
    h.Complete();
    EXPECT_EQ(pos, (Vec2{11, -4}));
    EXPECT_EQ(completed, 1);
    h.Complete();
    h.Kill(true);
    Run(2, 0.5f);
    EXPECT_EQ(completed, 1);
}

TEST_F(TweenTest, VectorAndColourTweensMoveEveryComponent) {
    Vec3 scale{1, 1, 1};
    Color tint{1, 1, 1, 1};
    tweens.To([&] { return scale; }, [&](Vec3 v) { scale = v; }, Vec3{2, 3, 0}, 1.0f);
    tweens.To([&] { return tint; }, [&](Color c) { tint = c; }, Color{0, 0.5f, 1, 0}, 1.0f);
    Run(1, 0.0f);
    Run(1, 0.5f);
    EXPECT_EQ(scale, (Vec3{1.5f, 2, 0.5f}));
    EXPECT_EQ(tint, (Color{0.5f, 0.75f, 1, 0.5f}));
    Run(1, 0.5f);
    EXPECT_EQ(scale, (Vec3{2, 3, 0}));
    EXPECT_EQ(tint, (Color{0, 0.5f, 1, 0}));
}

struct View {
    float alpha = 0;
};

TEST_F(TweenTest, DeadOwnerKillsTheTweenBeforeItsSetterRuns) {
    auto owner = std::make_shared<View>();
    View* raw = owner.get();
    int setterCalls = 0, getterCalls = 0, completed = 0;
    auto linked = [&](float delay) {
        return tweens
            .To([raw, &getterCalls] { ++getterCalls; return raw->alpha; },
                [raw, &setterCalls](float v) { ++setterCalls; raw->alpha = v; }, 1.0f, 1.0f)
            .SetDelay(delay)
            .SetLink(owner)
            .OnComplete([&] { ++completed; });
    };
    auto running = linked(0.0f);
    auto waiting = linked(10.0f);
    auto call = tweens.DelayedCall(1.0f, [&] { ++completed; }).SetLink(owner);
    Run(2, 0.25f);
    ASSERT_EQ(setterCalls, 2);
    ASSERT_EQ(getterCalls, 1);

    owner.reset();
    Run(4, 0.25f);
    EXPECT_EQ(setterCalls, 2);
    EXPECT_FALSE(running.IsActive());
    EXPECT_FALSE(waiting.IsActive());  // dropped while still waiting, never read its owner
    EXPECT_FALSE(call.IsActive());
    EXPECT_EQ(getterCalls, 1);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(tweens.ActiveCount(), 0u);

    // Completing a tween whose owner is gone is silent too.
    auto owner2 = std::make_shared<View>();
    raw = owner2.get();
    auto late = tweens.To([raw] { return raw->alpha; }, [&setterCalls, raw](float v) { ++setterCalls; raw->alpha = v; },
                          1.0f, 1.0f)
                    .SetLink(owner2)
                    .OnComplete([&] { ++completed; });
    owner2.reset();
    late.Complete();
    EXPECT_EQ(setterCalls, 2);
    EXPECT_EQ(completed, 0);
}

TEST_F(TweenTest, SameFrameOwnerDeathIsCaughtBeforeTheSetter) {
    // Order matters here: the killer is updated first and destroys the owner of a later tween.
    auto owner = std::make_shared<View>();
    View* raw = owner.get();
    float killer = 0;
    int setterCalls = 0;
    tweens.To([&] { return killer; }, [&](float v) { killer = v; }, 1.0f, 1.0f).OnUpdate([&] {
        if (killer >= 0.75f) owner.reset();
    });
    tweens.To([raw] { return raw->alpha; }, [raw, &setterCalls](float v) { ++setterCalls; raw->alpha = v; }, 1.0f, 1.0f)
        .SetLink(owner);
    Run(2, 0.25f);
    EXPECT_EQ(setterCalls, 2);
    Run(1, 0.25f);  // killer reaches 0.75 and drops the owner first
    EXPECT_EQ(setterCalls, 2);
    EXPECT_EQ(tweens.ActiveCount(), 1u);
}

TEST_F(TweenTest, CallbacksMayKillAndStartTweens) {
    float a = 0, k = 0, b = 0, c = 0, chained = 0;
    int aCompleted = 0, kCompleted = 0, bSetter = 0, cCompleted = 0;
    TweenHandle ha, hk, hb, hc, next;
    // Updated in this order: a, k, b, c.
    ha = FloatTween(a, 1.0f, 1.0f).OnComplete([&] { ++aCompleted; });
    hk = FloatTween(k, 1.0f, 1.0f).OnComplete([&] { ++kCompleted; }).OnUpdate([&] {
        if (k < 0.5f) return;
        ha.Kill();  // already moved this frame
        hb.Kill();  // not yet moved this frame
        hk.Kill();  // itself
    });
    hb = tweens.To([&] { return b; }, [&](float v) { ++bSetter; b = v; }, 1.0f, 1.0f);
    hc = FloatTween(c, 1.0f, 0.5f).OnComplete([&] {
        ++cCompleted;
        hc.Kill();      // itself, already finished: no effect
        hc.Complete();  // nor a second OnComplete
        next = FloatTween(chained, 5.0f, 0.5f);  // chained from its completion
    });

    Run(2, 0.25f);
    EXPECT_EQ(bSetter, 1);
    EXPECT_FALSE(ha.IsActive());
    EXPECT_FALSE(hb.IsActive());
    EXPECT_FALSE(hk.IsActive());
    ASSERT_EQ(cCompleted, 1);
    EXPECT_TRUE(next.IsActive());
    EXPECT_EQ(chained, 0.0f);  // started during the frame: first moves on the next one
    EXPECT_EQ(tweens.ActiveCount(), 1u);

    Run(1, 0.25f);
    EXPECT_FLOAT_EQ(chained, 2.5f);
    Run(3, 0.25f);
    EXPECT_EQ(chained, 5.0f);
    EXPECT_EQ(bSetter, 1);
    EXPECT_EQ(aCompleted + kCompleted, 0);
    EXPECT_EQ(cCompleted, 1);
}

TEST_F(TweenTest, ManyTweensStartedAndKilledFromCallbacks) {
    // Every callback starts more tweens (so the queue grows while callbacks run) and kills a
    // neighbour; the count must stay exact and nothing may be touched after it was freed.
    constexpr int kCount = 64;
    std::vector<float> values(kCount * 4, 0.0f);
    std::vector<TweenHandle> handles(kCount);
    int started = 0;
    for (int i = 0; i < kCount; ++i) {
        handles[i] = FloatTween(values[i], 1.0f, 1.0f).OnUpdate([&, i] {
            for (int k = 0; k < 3; ++k) FloatTween(values[kCount + (started++ % (kCount * 3))], 1.0f, 0.25f);
            handles[(i + 1) % kCount].Kill();
            handles[i].Complete();
        });
    }
    Run(1, 0.1f);
    // Each even tween killed its odd successor before that one ran, then completed itself.
    EXPECT_EQ(tweens.ActiveCount(), static_cast<size_t>(started));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(values[i], i % 2 == 0 ? 1.0f : 0.0f) << i;
    Run(2, 0.25f);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, KillAllFromACallbackKeepsTweensStartedAfterIt) {
    float a = 0, b = 0, late = 0;
    int completed = 0;
    FloatTween(b, 1.0f, 1.0f).OnComplete([&] { ++completed; });
    FloatTween(a, 1.0f, 0.25f).OnComplete([&] {
        tweens.KillAll(true);
        FloatTween(late, 1.0f, 1.0f);
    });
    Run(1, 0.25f);
    EXPECT_EQ(b, 1.0f);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(tweens.ActiveCount(), 1u);
}

TEST_F(TweenTest, DelayedCallsAndZeroDurations) {
    int fired = 0, instant = 0;
    float value = 0;
    tweens.DelayedCall(0.5f, [&] { ++fired; });
    tweens.DelayedCall(0.0f, [&] { ++instant; });
    int zeroCompleted = 0;
    FloatTween(value, 3.0f, 0.0f).OnComplete([&] { ++zeroCompleted; });
    tweens.Update(0.0f, 0.0f);  // a zero duration ends on the next Update whatever the time step
    EXPECT_EQ(instant, 1);
    EXPECT_EQ(value, 3.0f);
    EXPECT_EQ(zeroCompleted, 1);
    Run(1, 0.25f);
    EXPECT_EQ(fired, 0);
    Run(1, 0.25f);
    EXPECT_EQ(fired, 1);
    Run(5, 0.25f);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(instant, 1);

    // Completing a delayed call early fires it once, and never again.
    auto h = tweens.DelayedCall(10.0f, [&] { ++fired; });
    h.Complete();
    Run(50, 0.25f);
    EXPECT_EQ(fired, 2);
}

TEST_F(TweenTest, WaitUntilFiresOnceWhenTheConditionHolds) {
    bool ready = false;
    int fired = 0;
    tweens.WaitUntil([&] { return ready; }, [&] { ++fired; });
    Run(3, 0.0f);
    EXPECT_EQ(fired, 0);
    ready = true;
    Run(3, 0.0f);  // checked even at time scale 0
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, HandlesFollowTheirTweenWhenOthersAreRemoved) {
    // Removing a tween moves the last one into its place; handles must still find theirs.
    float v[4] = {};
    TweenHandle h[4];
    for (int i = 0; i < 4; ++i) h[i] = FloatTween(v[i], 1.0f, 1.0f);
    h[0].Kill();
    h[3].SetPaused(true);
    h[1].Kill();
    Run(2, 0.25f);
    EXPECT_FLOAT_EQ(v[2], 0.5f);
    EXPECT_EQ(v[3], 0.0f);
    h[2].Complete();
    EXPECT_EQ(v[2], 1.0f);
    EXPECT_TRUE(h[3].IsActive());
    EXPECT_EQ(tweens.ActiveCount(), 1u);
}

TEST_F(TweenTest, StaleHandleDoesNotReachTheTweenThatReusedItsSlot) {
    float a = 0, b = 0;
    auto old = FloatTween(a, 1.0f, 1.0f);
    old.Kill();
    Run(1, 0.25f);
    auto fresh = FloatTween(b, 1.0f, 1.0f);
    old.Kill();
    old.SetPaused(true);
    EXPECT_FALSE(old.IsActive());
    EXPECT_TRUE(fresh.IsActive());
    EXPECT_FALSE(fresh.IsPaused());
    EXPECT_FALSE(TweenHandle{}.IsActive());
    TweenHandle{}.Kill(true);
}

void CountLines(PlatformLog::Level, std::string_view, void* user) { ++*static_cast<int*>(user); }

TEST_F(TweenTest, BadInputIsRefusedOrFallsBack) {
    int errors = 0;
    PlatformLog::SetQuiet(true);
    PlatformLog::SetTestSink(CountLines, &errors);

    float value = 1.0f;
    auto noSetter = tweens.To([&] { return value; }, std::function<void(float)>{}, 2.0f, 1.0f);
    EXPECT_FALSE(noSetter.IsActive());
    noSetter.SetEase(Ease::OutBack).SetDelay(1).OnComplete([] {});  // harmless on an inactive builder
    EXPECT_FALSE(tweens.WaitUntil({}, [] {}).IsActive());
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(tweens.ActiveCount(), 0u);

    // Negative and NaN durations count as 0; NaN and negative time steps as no time.
    FloatTween(value, 2.0f, -1.0f);
    float other = 0;
    FloatTween(other, 4.0f, 1.0f).SetDelay(std::nanf("")).SetEase(AnimationCurve{});
    tweens.Update(std::nanf(""), -1.0f);
    EXPECT_EQ(value, 2.0f);
    EXPECT_EQ(other, 0.0f);
    tweens.Update(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(other, 2.0f);  // the empty curve was ignored: still linear

    // A throwing callback stops its own tween only.
    float survivor = 0;
    FloatTween(value, 9.0f, 1.0f).OnUpdate([] { throw std::runtime_error("boom"); });
    FloatTween(survivor, 1.0f, 1.0f);
    tweens.Update(0.5f, 0.5f);
    EXPECT_EQ(errors, 3);
    tweens.Update(0.5f, 0.5f);
    EXPECT_EQ(survivor, 1.0f);

    PlatformLog::SetTestSink(nullptr, nullptr);
    PlatformLog::SetQuiet(false);
}

TEST(TweenManagerInstance, IsShared) {
    auto& m = TweenManager::Instance();
    EXPECT_EQ(&m, &TweenManager::Instance());
    float v = 0;
    m.To([&] { return v; }, [&](float x) { v = x; }, 1.0f, 0.5f);
    m.Update(0.5f, 0.5f);
    m.Update(0.5f, 0.5f);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(m.ActiveCount(), 0u);
}

}  // namespace
}  // namespace engine::tween
