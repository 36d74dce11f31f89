#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

// The operating system's cryptographically secure random source. Every identifier that must be
// unique across installs (player ids, purchase and request ids) is drawn here, never from the
// seeded gameplay generator: two installs started with the same --seed must not share an id.
class SecureRandom {
public:
    // Fills `size` bytes; blocks only until the kernel's pool is initialised (once per boot).
    // Throws std::runtime_error if the source cannot be read at all.
    static void Fill(void* out, size_t size);
    static uint64_t Next64();
    // 128 random bits as 32 lower-case hexadecimal digits.
    static std::string NewId128Hex();
};

}  // namespace engine
