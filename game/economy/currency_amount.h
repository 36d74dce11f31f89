#pragma once
#include <cstdint>
#include <string>

namespace game {

enum class CurrencyType : int32_t { Coins = 0, Gems = 1 };

// "Coins", "Gems": also the keys of the currency fly-clouds and of the inline sprites.
const char* CurrencyTypeName(CurrencyType type);

class Currency;

// A configured pair of a currency and an amount: prices, rewards, grade values.
struct CurrencyAmount {
    static constexpr const char* TEXT_FORMAT = "<sprite name={0}>{1}";

    CurrencyType currencyType = CurrencyType::Coins;
    int32_t amount = 0;

    CurrencyType Type() const { return currencyType; }
    int32_t Amount() const { return amount; }
    Currency* GetCurrency() const;
    std::string FormattedPrice() const;
    bool EnoughMoneyOnBalance() const;
    void SubstractFromBalance(const std::string& sink = "") const;
    void AddToBalance(const std::string& source = "") const;
    std::string GetTextWithIcon() const;

    template <class V> void Fields(V& v) {
        v("currencyType", currencyType);
        v("amount", amount);
    }
};

}  // namespace game
