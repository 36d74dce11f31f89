/*
 * Formats two 64-bit draws from the shared seeded engine as 32 zero-padded hex digits.
 */
#include "engine/core/random.h"

#include <cstdio>

namespace engine {

std::string Random::NewId128Hex() {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(Next64()),
                  static_cast<unsigned long long>(Next64()));
    return buf;
}

}  // namespace engine
