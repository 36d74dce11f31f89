#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/sdk/sdk_service_contracts.h"

namespace game {

// What reading one offer object came to. A skipped offer is one the game cannot sell (a reward it
// does not deliver); an invalid one means the catalogue that carries it is not to be trusted at all.
struct StoreOfferReading {
    enum class Kind { Offer, Skipped, Invalid };
    Kind kind = Kind::Invalid;
    StoreIapOffer offer;
    // For a skipped offer the log detail ("reason=multi_reward product=1a2b3c4d"); for an invalid
    // one a short reason ("reward_key_not_integer"). Product ids appear hashed only.
    std::string reason;
    // A price of another JSON type than text gets a line of its own besides the refusal: it is the
    // mistake a backend edit makes most easily.
    bool priceNotText = false;
    std::string productHash;
};

// The rules of the catalogue texts, kept apart from the catalogue's state so that the live
// answer, the per-account cache, the packaged fallback and the packaged-files check all read
// offers the same way. Nothing here logs.
class StoreCatalogParser {
public:
    // A catalogue is a few dozen offers; anything near this is not one.
    static constexpr size_t MaxTextBytes = 256 * 1024;

    // JSON within the size and nesting bounds; false for anything else, never throws.
    static bool ParseText(std::string_view text, nlohmann::ordered_json& out);
    // `revision` as a JSON integer from 0 to 2147483647; nothing when missing or anything else.
    static std::optional<int32_t> ReadRevision(const nlohmann::ordered_json& data);
    // `entry` must be an object (the caller reports other types itself).
    static StoreOfferReading ReadOffer(const nlohmann::ordered_json& entry, int32_t defaultSortOrder, int32_t revision);
    // A decimal number in invariant notation (optional leading sign, digits with ',' group
    // separators, optional '.' and fraction, surrounding white space) rounded to two decimals,
    // midpoints away from zero: "4.5" -> "4.50", "1,234.005" -> "1234.01". Blank text gives "";
    // text that is not such a number gives nothing.
    static std::optional<std::string> FormatPriceUsd(std::string_view text);
    // By SortOrder, ascending; offers that tie keep the order they were read in.
    static void SortOffers(std::vector<StoreIapOffer>& offers);
    // What a player could tell apart on the store screen; equal views are not published again.
    static bool SameView(const StoreCatalogView& a, const StoreCatalogView& b);
    // The form the catalogue is hashed and cached in.
    static std::string CompactText(const nlohmann::ordered_json& value);
};

}  // namespace game
