#include "game/economy/currency_helper.h"

#include <cmath>
#include <cstdio>

namespace game {

namespace {
// Fixed-point text of a float with the given decimals, rounded as the usual number formatting
// does (half away from zero).
std::string Fixed(float value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
    return buf;
}
}  // namespace

std::string CurrencyHelper::Format(int32_t value) {
    if (value < 1000) return std::to_string(value);
    float a = static_cast<float>(value);
    int k = 0;
    while (a >= 1000.0f) {
        a /= 1000.0f;
        ++k;
    }
    const char* suffix = k >= 0 && k < static_cast<int>(std::size(DIGITS)) ? DIGITS[k] : "";
    std::string text;
    if (a >= 100.0f) {
        text = std::to_string(static_cast<int64_t>(std::floor(a)));
    } else if (a >= 10.0f) {
        text = Fixed(a, 1);
        if (!text.empty() && text.back() == '0') text.erase(text.size() - 2);
    } else {
        text = Fixed(a, 2);
        if (!text.empty() && text.back() == '0') {
            text.pop_back();
            if (!text.empty() && text.back() == '0') text.erase(text.size() - 2);
        }
    }
    return text + suffix;
}

}  // namespace game
