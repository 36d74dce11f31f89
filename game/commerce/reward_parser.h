#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/commerce/reward_line.h"

namespace game {

// Reads the reward descriptions the backend sends with purchases and gift codes. Every shape
// it has used is accepted:
//     {"1":50}                                 item id -> count
//     [{"item_id":1,"item_count":50}]          entries (also itemId/id and itemCount/count/amount)
//     {"rewards":[{"id":"1","amount":50}]}     a wrapper around either form ("rewards", "item_map",
//     {"itemMap":{"1":50}}                      "itemMap" or "items", looked for in that order)
// What cannot be granted is counted rather than guessed at, so that the caller can say what it
// left out.
class RewardParser {
public:
    // A description with more entries than this is not a reward the backend makes; it is
    // refused whole instead of being granted partly.
    static constexpr size_t MaxEntries = 16;

    struct Result {
        // Gem lines in input order; several lines stay separate.
        std::vector<RewardLine> Lines;
        // Entries that were not readable: no id or count, an id that is not a 32-bit integer, a
        // count that is not a whole number from 1 to 2147483647.
        int32_t Skipped = 0;
        // Well-formed entries for item ids the game cannot grant.
        int32_t UnknownItems = 0;
        // The text is not JSON (or too large or too deeply nested to be read).
        bool PayloadUnparsable = false;

        bool IsEmpty() const { return Lines.empty(); }
        // Something in the text was left out.
        bool IsFiltered() const { return Skipped > 0 || UnknownItems > 0 || PayloadUnparsable; }
        // "skipped=1 unknown=0 unparsable=False": the detail of the flows' warning lines.
        std::string FilterDetail() const;
        // Warns under `code` ("redeem_reward_filtered", "purchase_extra_reward_skipped") when
        // something was left out; true when it did.
        bool WarnIfFiltered(std::string_view code) const;
    };

    // Empty or blank text gives an empty result with nothing counted.
    static Result Parse(std::string_view rewardJson);
};

}  // namespace game
