#include "engine/tween/animation_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine::tween {
namespace {

// The shape of the default bounce: keys with flat tangents.
const AnimationCurve kBounce{{0.0f, 1.0f}, {0.3f, 1.15f}, {0.65f, 0.95f}, {1.0f, 1.0f}};

TEST(AnimationCurve, PassesThroughKeysAndClampsOutside) {
    for (const auto& k : kBounce.Keys()) EXPECT_EQ(kBounce.Evaluate(k.time), k.value) << "t=" << k.time;
    EXPECT_EQ(kBounce.Evaluate(-5.0f), 1.0f);
    EXPECT_EQ(kBounce.Evaluate(3.0f), 1.0f);
    EXPECT_EQ(kBounce.Evaluate(std::nanf("")), 1.0f);
    EXPECT_EQ(AnimationCurve{}.Evaluate(0.5f), 0.0f);
    const AnimationCurve single{{2.0f, 7.0f}};
    EXPECT_EQ(single.Evaluate(0.0f), 7.0f);
}

TEST(AnimationCurve, HermiteBetweenKeys) {
    // Flat tangents: the midpoint of a segment is the mean of its keys, with the smoothstep shape around it.
    EXPECT_NEAR(kBounce.Evaluate(0.15f), 1.075f, 1e-6f);
    EXPECT_NEAR(kBounce.Evaluate(0.475f), 1.05f, 1e-6f);
    const auto ease = AnimationCurve::EaseInOut(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(ease.Evaluate(0.25f), 0.15625f, 1e-6f);  // 3t^2 - 2t^3

    // A segment uses the first key's out-tangent and the second key's in-tangent; the others
    // are deliberately wild so that a swap shows.
    const AnimationCurve hump{{0.0f, 0.0f, 99.0f, 1.0f}, {1.0f, 0.0f, -1.0f, -99.0f}};
    EXPECT_NEAR(hump.Evaluate(0.5f), 0.25f, 1e-6f);
    // Tangents are per unit of time, so a longer segment scales their effect.
    const AnimationCurve wide{{0.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 0.0f, -1.0f, 0.0f}};
    EXPECT_NEAR(wide.Evaluate(1.0f), 0.5f, 1e-6f);

    // Matching slopes reproduce a straight line anywhere.
    const auto line = AnimationCurve::Linear(1.0f, 2.0f, 3.0f, 6.0f);
    for (float t : {1.25f, 2.0f, 2.9f}) EXPECT_NEAR(line.Evaluate(t), 2.0f * t, 1e-5f) << "t=" << t;
}

TEST(AnimationCurve, KeysAreSortedAndBadKeysDropped) {
    const float inf = std::numeric_limits<float>::infinity();
    AnimationCurve curve{{1.0f, 10.0f}, {0.0f, 0.0f}, {std::nanf(""), 5.0f}, {0.5f, inf}};
    ASSERT_EQ(curve.Length(), 2u);
    EXPECT_EQ(curve.Keys()[0].time, 0.0f);
    EXPECT_NEAR(curve.Evaluate(0.5f), 5.0f, 1e-6f);

    EXPECT_EQ(curve.AddKey(0.5f, 20.0f), 1);
    EXPECT_EQ(curve.AddKey(inf, 1.0f), -1);
    EXPECT_EQ(curve.Evaluate(0.5f), 20.0f);

    // An infinite tangent holds the value until the next key.
    const AnimationCurve step{{0.0f, 1.0f, 0.0f, inf}, {1.0f, 3.0f}};
    EXPECT_EQ(step.Evaluate(0.99f), 1.0f);
    EXPECT_EQ(step.Evaluate(1.0f), 3.0f);
}

}  // namespace
}  // namespace engine::tween
