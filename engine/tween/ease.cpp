/*
 * Maps tween progress to eased progress with closed formulas. Evaluate settles NaN and both ends
 * first, so the formulas see t strictly between 0 and 1, and u = 1 - t lets the Out forms mirror
 * the In forms. The InOut forms join two half-size curves that meet at 0.5.
 */
#include "engine/tween/ease.h"

#include <cmath>

namespace engine::tween {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kBack = 1.70158f;            // the usual overshoot, about 10 %
constexpr float kBackInOut = kBack * 1.525f;  // keeps the overshoot of each half at the same 10 %
// One sine wave spans 3 units of 10 * t, so InElastic and OutElastic swing with a period of 0.3;
// the InOut one below has 4.5 units of 20 * t, a period of 0.225.
constexpr float kElastic = 2.0f * kPi / 3.0f;
constexpr float kElasticInOut = 2.0f * kPi / 4.5f;

float Pow4(float x) { return x * x * x * x; }

// Four arcs of one parabola, shifted so that they touch 1 where they meet: at t = 1 / 2.75 the
// first gives 7.5625 / 7.5625 = 1, and the second starts there and dips to 0.75 at t = 1.5 / 2.75.
// The later dips reach 0.9375 and 0.984375.
float OutBounce(float t) {
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1.0f / d) return n * t * t;
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

}  // namespace

float Evaluate(Ease ease, float t) {
    if (!(t > 0.0f)) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    const float u = 1.0f - t;
    switch (ease) {
        case Ease::Linear: return t;

        case Ease::InSine: return 1.0f - std::cos(t * kPi * 0.5f);
        case Ease::OutSine: return std::sin(t * kPi * 0.5f);
        case Ease::InOutSine: return -(std::cos(kPi * t) - 1.0f) * 0.5f;

        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1.0f - u * u;
        case Ease::InOutQuad: return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * u * u;

        case Ease::InCubic: return t * t * t;
        case Ease::OutCubic: return 1.0f - u * u * u;
        case Ease::InOutCubic: return t < 0.5f ? 4.0f * t * t * t : 1.0f - 4.0f * u * u * u;

        case Ease::InQuart: return Pow4(t);
        case Ease::OutQuart: return 1.0f - Pow4(u);
        case Ease::InOutQuart: return t < 0.5f ? 8.0f * Pow4(t) : 1.0f - 8.0f * Pow4(u);

        // At t = 0 this would be 2^-10, about 0.001, not 0; the early returns in Evaluate make the
        // ends exact.
        case Ease::InExpo: return std::exp2(10.0f * t - 10.0f);
        case Ease::OutExpo: return 1.0f - std::exp2(-10.0f * t);
        case Ease::InOutExpo:
            return t < 0.5f ? std::exp2(20.0f * t - 10.0f) * 0.5f : (2.0f - std::exp2(-20.0f * t + 10.0f)) * 0.5f;

        case Ease::InCirc: return 1.0f - std::sqrt(1.0f - t * t);
        case Ease::OutCirc: return std::sqrt(1.0f - u * u);
        case Ease::InOutCirc:
            return t < 0.5f ? (1.0f - std::sqrt(1.0f - 4.0f * t * t)) * 0.5f
                            : (std::sqrt(1.0f - 4.0f * u * u) + 1.0f) * 0.5f;

        case Ease::InBack: return (kBack + 1.0f) * t * t * t - kBack * t * t;
        case Ease::OutBack: return 1.0f - (kBack + 1.0f) * u * u * u + kBack * u * u;
        case Ease::InOutBack: {
            const float x = 2.0f * t;
            if (t < 0.5f) return x * x * ((kBackInOut + 1.0f) * x - kBackInOut) * 0.5f;
            const float y = x - 2.0f;
            return (y * y * ((kBackInOut + 1.0f) * y + kBackInOut) + 2.0f) * 0.5f;
        }

        case Ease::InElastic:
            return -std::exp2(10.0f * t - 10.0f) * std::sin((t * 10.0f - 10.75f) * kElastic);
        case Ease::OutElastic:
            return std::exp2(-10.0f * t) * std::sin((t * 10.0f - 0.75f) * kElastic) + 1.0f;
        case Ease::InOutElastic: {
            // At t = 0.5 the sine's argument is -1.125 * 2 * pi / 4.5 = -pi / 2, so s is -1 and
            // both branches give 0.5.
            const float s = std::sin((20.0f * t - 11.125f) * kElasticInOut);
            return t < 0.5f ? -(std::exp2(20.0f * t - 10.0f) * s) * 0.5f
                            : std::exp2(-20.0f * t + 10.0f) * s * 0.5f + 1.0f;
        }

        case Ease::InBounce: return 1.0f - OutBounce(u);
        case Ease::OutBounce: return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1.0f - OutBounce(1.0f - 2.0f * t)) * 0.5f : (1.0f + OutBounce(2.0f * t - 1.0f)) * 0.5f;
    }
    // An out-of-range enum value (a bad cast from data) falls back to linear.
    return t;
}

}  // namespace engine::tween
