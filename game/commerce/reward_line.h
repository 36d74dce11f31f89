#pragma once
#include <cstdint>

namespace game {

// One credit a transaction grants: so many of one item id (RewardTable says which ids exist).
struct RewardLine {
    int32_t ItemId = 0;
    int32_t Amount = 0;

    bool operator==(const RewardLine&) const = default;
};

}  // namespace game
