#include "server/link_code.h"

#include "engine/core/secure_random.h"

namespace server {

std::string LinkCode::New() {
    // No I, O, 0 or 1. 32 symbols, so a random byte's low five bits pick one evenly.
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static_assert(sizeof alphabet - 1 == 32);
    unsigned char bytes[12];
    engine::SecureRandom::Fill(bytes, sizeof bytes);
    std::string code;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        if (i > 0 && i % 4 == 0) code += '-';
        code += alphabet[bytes[i] & 31];
    }
    return code;
}

std::string LinkCode::Normalize(std::string_view typed) {
    std::string out;
    for (char c : typed) {
        if (c == '-' || c == ' ') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

}  // namespace server
