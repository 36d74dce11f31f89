#pragma once
#include <cstdint>
#include <string>

namespace game {

// Amounts as the interface shows them: 999, 1.05K, 12.3K, 123K, 2.15B.
class CurrencyHelper {
public:
    static constexpr const char* DIGITS[] = {"", "K", "M", "B", "T", "Qa"};
    static std::string Format(int32_t value);
};

}  // namespace game
