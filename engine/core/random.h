#pragma once
#include <cstdint>
#include <random>
#include <string>

namespace engine {

// The game's one uniform random source for gameplay; seeded from the command line for repeatable runs.
class Random {
public:
    static void Seed(uint64_t seed) { engine_().seed(seed); }
    static void SeedFromDevice() { engine_().seed(std::random_device{}()); }
    // [0, 1)
    static float Value() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine_()); }
    // [minInclusive, maxExclusive) for integers, like the usual game helpers.
    static int Range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) return minInclusive;
        return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(engine_());
    }
    // [minInclusive, maxInclusive] for floats.
    static float Range(float minInclusive, float maxInclusive) {
        if (maxInclusive <= minInclusive) return minInclusive;
        return std::uniform_real_distribution<float>(minInclusive, maxInclusive)(engine_());
    }
    static uint64_t Next64() { return engine_()(); }
    // Identifiers do not come from here (see SecureRandom): this source is seeded and repeatable.
    static std::mt19937_64& engine_() {
        static std::mt19937_64 e{0x5EED5EEDull};
        return e;
    }
};

}  // namespace engine
