/*
 * Turns a list of keys into a smooth value over time. Both key constructors and AddKey drop
 * non-finite keys, flatten NaN tangents and keep the list sorted by time, and Evaluate relies on
 * that: it finds the two keys around a time by binary search and blends them with a cubic. Keys at
 * the same time keep the order in which they came, which gives a jump.
 */
#include "engine/tween/animation_curve.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"

namespace engine::tween {
namespace {

bool Usable(const Keyframe& k) { return std::isfinite(k.time) && std::isfinite(k.value); }

// A NaN tangent would poison every value of its segment; treat it as flat.
Keyframe Sanitised(Keyframe k) {
    if (std::isnan(k.inTangent)) k.inTangent = 0;
    if (std::isnan(k.outTangent)) k.outTangent = 0;
    return k;
}

bool EarlierThan(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }

}  // namespace

AnimationCurve::AnimationCurve(std::initializer_list<Keyframe> keys)
    : AnimationCurve(std::vector<Keyframe>(keys)) {}

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) {
    const size_t given = keys.size();
    std::erase_if(keys, [](const Keyframe& k) { return !Usable(k); });
    if (keys.size() != given) {
        LogManager::LogWarning("[Tween] AnimationCurve dropped " + std::to_string(given - keys.size()) +
                               " key(s) with a time or value that is not a finite number");
    }
    for (auto& k : keys) k = Sanitised(k);
    std::stable_sort(keys.begin(), keys.end(), EarlierThan);
    keys_ = std::move(keys);
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    const float span = timeEnd - timeStart;
    // Two keys at the same time have no slope to divide by; they get flat tangents and act as a
    // jump from the first value to the second.
    const float slope = span != 0.0f ? (valueEnd - valueStart) / span : 0.0f;
    return AnimationCurve{{timeStart, valueStart, slope, slope}, {timeEnd, valueEnd, slope, slope}};
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    return AnimationCurve{{timeStart, valueStart, 0, 0}, {timeEnd, valueEnd, 0, 0}};
}

float AnimationCurve::Evaluate(float time) const {
    if (keys_.empty()) return 0.0f;
    const Keyframe& first = keys_.front();
    if (!(time > first.time)) return first.value;  // NaN lands here too
    const Keyframe& last = keys_.back();
    if (time >= last.time) return last.value;

    // first.time < time < last.time, so the segment has a positive length.
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), Keyframe{time}, EarlierThan);
    const Keyframe& k1 = *next;
    const Keyframe& k0 = *(next - 1);
    const float m0 = k0.outTangent;
    const float m1 = k1.inTangent;
    // An infinite tangent on either end makes the segment a step; the polynomial below would turn
    // it into infinity or NaN.
    if (std::isinf(m0) || std::isinf(m1)) return k0.value;

    const float span = k1.time - k0.time;
    const float s = (time - k0.time) / span;
    const float s2 = s * s;
    const float s3 = s2 * s;
    // The weights of the cubic Hermite form; span turns slopes per unit of time into slopes over
    // s. Halfway, at s = 0.5, they are 0.5, 0.125, 0.5 and -0.125, so flat tangents with values 0
    // and 10 give 5, and at s = 0.25 they give 1.5625.
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h01 = -2.0f * s3 + 3.0f * s2;
    const float h11 = s3 - s2;
    return h00 * k0.value + h10 * span * m0 + h01 * k1.value + h11 * span * m1;
}

int AnimationCurve::AddKey(Keyframe key) {
    if (!Usable(key)) {
        LogManager::LogWarning("[Tween] AnimationCurve::AddKey refused a key with a time or value that is not finite");
        return -1;
    }
    // The index is taken before the insert, which may move the storage.
    const auto index = std::upper_bound(keys_.begin(), keys_.end(), key, EarlierThan) - keys_.begin();
    keys_.insert(keys_.begin() + index, Sanitised(key));
    return static_cast<int>(index);
}

}  // namespace engine::tween
