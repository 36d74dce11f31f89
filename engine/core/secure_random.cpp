/*
 * Draws random bytes from the kernel through getrandom; the integer and the hexadecimal id are
 * both built on Fill, so its exception reaches their callers too.
 */
#include "engine/core/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine {

void SecureRandom::Fill(void* out, size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues until the buffer is full.
    while (size > 0) {
        ssize_t got = getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot read the system's random source: ") + std::strerror(errno));
        }
        p += got;
        size -= static_cast<size_t>(got);
    }
}

uint64_t SecureRandom::Next64() {
    uint64_t v = 0;
    Fill(&v, sizeof v);
    return v;
}

std::string SecureRandom::NewId128Hex() {
    unsigned char bytes[16];
    Fill(bytes, sizeof bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (size_t i = 0; i < sizeof bytes; ++i) {
        // High half first: byte 0xA7 becomes "a7".
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace engine
