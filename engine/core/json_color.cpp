/*
 * Turns a JSON string or array into a Color. The parts gather in a local array that starts at 1,
 * so a form without alpha comes out opaque.
 */
#include "engine/core/json_color.h"

#include <string>

namespace engine {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ColorFromJson(const nlohmann::json& value, Color& out) {
    float parts[4] = {1, 1, 1, 1};
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
        // Pair i sits at characters 1 + 2i and 2 + 2i: "#FF8000" runs i from 0 to 2 and yields
        // 255/255, 128/255 and 0/255.
        for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
            const int hi = HexDigit(s[1 + i * 2]), lo = HexDigit(s[2 + i * 2]);
            if (hi < 0 || lo < 0) return false;
            // The same division as Color::FromRgb, so a colour reads back exactly as written in code.
            parts[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
    } else if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
        for (size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_number()) return false;
            const double d = value[i].get<double>();
            // Stated as a negated range so that NaN, which fails both comparisons, is refused as
            // well.
            if (!(d >= 0 && d <= 1)) return false;
            parts[i] = static_cast<float>(d);
        }
    } else {
        return false;
    }
    out = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

}  // namespace engine
