#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace game {

// How rewards in one currency are pictured: small amounts and large ones can show different
// pictures (a coin, a purse, a chest of coins).
struct RewardPreviewSettings {
    struct Override {
        int32_t maxAmount = 0;
        std::string sprite;
    };

    // Empty: the currency's icon.
    std::string previewSprite;
    // Sorted by maxAmount when the currency is set up.
    std::vector<Override> overrides;

    // Sorts the overrides and takes the currency's icon as the default picture when no
    // previewSprite is set.
    void Init(const std::string& currencyIcon);
    // The picture of the first override above the amount; past the last one, the last one's;
    // without overrides, the default picture.
    const std::string& GetSprite(int32_t amount) const;
    const std::string& DefaultSprite() const { return previewSprite.empty() ? currencyIcon_ : previewSprite; }

private:
    std::string currencyIcon_;
};

}  // namespace game
