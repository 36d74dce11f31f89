#pragma once
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace engine::tween {

// One key of a curve. The tangents are slopes (value per unit of time) on either side of the
// key; an infinite tangent holds the key's value until the next key (a step).
struct Keyframe {
    float time = 0, value = 0, inTangent = 0, outTangent = 0;
};

// A curve through keys with cubic Hermite segments between them. Outside the key range the
// curve holds the first or last value; an empty curve is 0 everywhere.
class AnimationCurve {
public:
    AnimationCurve() = default;
    AnimationCurve(std::initializer_list<Keyframe> keys);
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line between two keys.
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
    // Flat at both keys: slow in, slow out.
    static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);

    float Evaluate(float time) const;

    // Inserts the key in time order (after any key at the same time, which makes a jump there)
    // and returns its index; a key whose time or value is not finite is refused with -1.
    int AddKey(Keyframe key);
    int AddKey(float time, float value) { return AddKey(Keyframe{time, value}); }

    const std::vector<Keyframe>& Keys() const { return keys_; }
    size_t Length() const { return keys_.size(); }
    bool Empty() const { return keys_.empty(); }

private:
    std::vector<Keyframe> keys_;  // sorted by time
};

}  // namespace engine::tween
