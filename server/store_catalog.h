#pragma once
// The store catalogue as the backend keeps it: a JSON array of offers
// {productId, priceUsd (text), rewards {"<currency id>": amount}, badge, sortOrder, iconKey}.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace server {

class StoreCatalog {
public:
    // Why `offers` is not a catalogue the game would accept, or nothing. The rules are the game's,
    // so an administrator's mistake is refused here instead of making every client drop the
    // whole catalogue.
    static std::optional<std::string> Validate(const nlohmann::json& offers);
    // The offers of a catalogue file: an array, or an object holding one under "iap".
    static std::optional<std::string> ReadOffers(std::string_view fileText, nlohmann::json& offers);
    // What a fresh backend sells.
    static nlohmann::json DefaultOffers();
    static bool HasProduct(std::string_view offersJson, std::string_view productId);
};

}  // namespace server
