/*
 * Checks Evaluate(Ease, t) from several sides: hand-worked values at the ends and halfway, mirror
 * symmetry inside a family of curves, a few characteristic shapes, and input outside the range.
 * The halfway table pins each listed curve at three points, and the symmetry test then covers the
 * stretches between them. No state passes from one test to the next, so they can run in any order.
 */
#include "engine/tween/ease.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine::tween {
namespace {

struct EaseCase {
    Ease ease;
    const char* name;
    float atHalf;
};

// Values at t = 0.5 from the closed forms, worked out by hand.
constexpr float kBackHalf = 0.0876975f;  // (1.70158 / 4) - (2.70158 / 8)
// The test below loops over this table, not over the enum, so a new Ease is covered only once it
// has a row here. An In and its Out add up to 1 at the halfway point, such as 0.25 and 0.75 for
// Quad.
const EaseCase kCases[] = {
    {Ease::Linear, "Linear", 0.5f},
    {Ease::InSine, "InSine", 0.2928932f},        {Ease::OutSine, "OutSine", 0.7071068f},
    {Ease::InOutSine, "InOutSine", 0.5f},        {Ease::InQuad, "InQuad", 0.25f},
    {Ease::OutQuad, "OutQuad", 0.75f},           {Ease::InOutQuad, "InOutQuad", 0.5f},
    {Ease::InCubic, "InCubic", 0.125f},          {Ease::OutCubic, "OutCubic", 0.875f},
    {Ease::InOutCubic, "InOutCubic", 0.5f},      {Ease::InQuart, "InQuart", 0.0625f},
    {Ease::OutQuart, "OutQuart", 0.9375f},       {Ease::InOutQuart, "InOutQuart", 0.5f},
    {Ease::InExpo, "InExpo", 0.03125f},          {Ease::OutExpo, "OutExpo", 0.96875f},
    {Ease::InOutExpo, "InOutExpo", 0.5f},        {Ease::InCirc, "InCirc", 0.1339746f},
    {Ease::OutCirc, "OutCirc", 0.8660254f},      {Ease::InOutCirc, "InOutCirc", 0.5f},
    {Ease::InBack, "InBack", -kBackHalf},        {Ease::OutBack, "OutBack", 1.0f + kBackHalf},
    {Ease::InOutBack, "InOutBack", 0.5f},        {Ease::InElastic, "InElastic", -0.015625f},
    {Ease::OutElastic, "OutElastic", 1.015625f}, {Ease::InOutElastic, "InOutElastic", 0.5f},
    {Ease::InBounce, "InBounce", 0.234375f},     {Ease::OutBounce, "OutBounce", 0.765625f},
    {Ease::InOutBounce, "InOutBounce", 0.5f},
};

TEST(Ease, EndsAreExactAndHalfwayMatchesClosedForm) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Compared without tolerance: the plain formula 2^(10t - 10) for InExpo would leave about
        // 0.001 at t = 0, which must not show.
        EXPECT_EQ(Evaluate(c.ease, 0.0f), 0.0f);
        EXPECT_EQ(Evaluate(c.ease, 1.0f), 1.0f);
        EXPECT_NEAR(Evaluate(c.ease, 0.5f), c.atHalf, 1e-5f);
    }
}

// Each In is the Out played backwards, and each InOut is point-symmetric about (0.5, 0.5).
// Sampling across the range catches a wrong branch or constant anywhere, not just at 0.5.
TEST(Ease, InOutPairsAreMirrorImages) {
    struct Family {
        Ease in, out, inOut;
    };
    const Family families[] = {
        {Ease::InSine, Ease::OutSine, Ease::InOutSine},       {Ease::InQuad, Ease::OutQuad, Ease::InOutQuad},
        {Ease::InCubic, Ease::OutCubic, Ease::InOutCubic},    {Ease::InQuart, Ease::OutQuart, Ease::InOutQuart},
        {Ease::InExpo, Ease::OutExpo, Ease::InOutExpo},       {Ease::InCirc, Ease::OutCirc, Ease::InOutCirc},
        {Ease::InBack, Ease::OutBack, Ease::InOutBack},       {Ease::InElastic, Ease::OutElastic, Ease::InOutElastic},
        {Ease::InBounce, Ease::OutBounce, Ease::InOutBounce},
    };
    for (const auto& f : families) {
        // Family carries no name, so a failure reports the enum number of its In curve.
        SCOPED_TRACE(static_cast<int>(f.in));
        for (int i = 1; i < 20; ++i) {
            const float t = i / 20.0f;
            // For Quad at t = 0.25, In gives 0.0625 and Out at 0.75 gives 0.9375, and 1 - 0.9375
            // is 0.0625 again.
            EXPECT_NEAR(Evaluate(f.in, t), 1.0f - Evaluate(f.out, 1.0f - t), 2e-5f) << "t=" << t;
            EXPECT_NEAR(Evaluate(f.inOut, t), 1.0f - Evaluate(f.inOut, 1.0f - t), 2e-5f) << "t=" << t;
        }
    }
}

TEST(Ease, KnownShapes) {
    // OutBack overshoots by about 10 % before settling; InBack dips below 0 first.
    float peak = 0, dip = 0;
    // Steps of 0.01 come close to both extremes, which lie near t = 0.58 for OutBack and t = 0.42
    // for InBack.
    for (int i = 0; i <= 100; ++i) {
        peak = std::max(peak, Evaluate(Ease::OutBack, i / 100.0f));
        dip = std::min(dip, Evaluate(Ease::InBack, i / 100.0f));
    }
    EXPECT_GT(peak, 1.09f);
    EXPECT_LT(peak, 1.11f);
    EXPECT_NEAR(dip, -(peak - 1.0f), 1e-3f);
    EXPECT_NEAR(Evaluate(Ease::OutCirc, 0.5f), 0.866f, 1e-3f);
    // 1 - 0.75^3 = 1 - 0.421875.
    EXPECT_NEAR(Evaluate(Ease::OutCubic, 0.25f), 0.578125f, 1e-6f);
    EXPECT_NEAR(Evaluate(Ease::InOutSine, 0.25f), 0.1464466f, 1e-6f);
}

TEST(Ease, OutOfRangeInputIsClamped) {
    EXPECT_EQ(Evaluate(Ease::OutBack, -3.0f), 0.0f);
    EXPECT_EQ(Evaluate(Ease::InElastic, 7.0f), 1.0f);
    // NaN counts as the start of the curve, so it can't spread into the animated value.
    EXPECT_EQ(Evaluate(Ease::OutQuad, std::nanf("")), 0.0f);
    EXPECT_EQ(Evaluate(static_cast<Ease>(200), 0.3f), 0.3f);  // unknown value from data: linear
}

}  // namespace
}  // namespace engine::tween
