/*
 * Checks store offers and looks products up, with static functions that keep no state between
 * calls. ReadOffers parses a catalogue file, unwraps it and hands the result to Validate, which
 * walks the offers in order and returns the first problem as text, or nullopt when it finds none.
 * HasProduct starts from JSON text instead and searches for one id without validating the rest.
 */
#include "server/store_catalog.h"

#include <set>

#include "engine/core/json_limits.h"

namespace server {

namespace {

// Takes one to nine ASCII digits, so an accepted key is at most 999999999 and fits a 32-bit int. A
// sign, a space or a decimal point fails.
bool IsDecimalId(const std::string& key) {
    if (key.empty() || key.size() > 9) return false;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> StoreCatalog::Validate(const nlohmann::json& offers) {
    if (!offers.is_array()) return "the offers are not a JSON array";
    std::set<std::string> ids;
    for (size_t i = 0; i < offers.size(); ++i) {
        const auto& o = offers[i];
        const std::string where = "offer " + std::to_string(i);
        if (!o.is_object()) return where + " is not an object";
        // The type is tested before get_ref, which throws on a value that is not a string.
        auto text = [&](const char* name, bool nonEmpty) -> std::optional<std::string> {
            auto it = o.find(name);
            if (it == o.end() || !it->is_string()) return where + ": " + name + " is missing or not text";
            if (nonEmpty && it->get_ref<const std::string&>().empty()) return where + ": " + name + " is empty";
            return std::nullopt;
        };
        // badge and iconKey must be present but may be empty, as the badge of gems_100 is.
        for (auto [name, nonEmpty] :
             {std::pair{"productId", true}, {"priceUsd", true}, {"badge", false}, {"iconKey", false}}) {
            if (auto e = text(name, nonEmpty)) return e;
        }
        const auto& id = o.at("productId").get_ref<const std::string&>();
        if (!ids.insert(id).second) return where + ": productId \"" + id + "\" appears twice";
        if (!o.contains("sortOrder") || !o.at("sortOrder").is_number_integer()) {
            return where + ": sortOrder is missing or not an integer";
        }
        if (!o.contains("rewards") || !o.at("rewards").is_object() || o.at("rewards").empty()) {
            return where + ": rewards is missing, not an object or empty";
        }
        for (const auto& [key, amount] : o.at("rewards").items()) {
            if (!IsDecimalId(key)) return where + ": reward id \"" + key + "\" is not a number";
            // The type test comes first: get would throw on text and cut 1.5 down to 1, which
            // would then pass.
            if (!amount.is_number_integer() || amount.get<int64_t>() <= 0) {
                return where + ": reward " + key + " is not a positive integer";
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> StoreCatalog::ReadOffers(std::string_view fileText, nlohmann::json& offers) {
    nlohmann::json doc;
    std::string error;
    if (!engine::ParseJsonWithDepthLimit(fileText, doc, error)) return "not JSON: " + error;
    if (doc.is_object()) {
        if (!doc.contains("iap")) return "an object without \"iap\"";
        // offers is filled before it is checked, so after an error from Validate it holds the
        // refused value. Callers must look at the returned text first.
        offers = doc["iap"];
    } else {
        offers = std::move(doc);
    }
    return Validate(offers);
}

nlohmann::json StoreCatalog::DefaultOffers() {
    auto offer = [](const char* id, const char* price, int gems, const char* badge, int order, const char* icon) {
        // The doubled braces make rewards an object, {"1": 100}; a single pair would make it the
        // array ["1", 100].
        return nlohmann::json{{"productId", id}, {"priceUsd", price},  {"rewards", {{"1", gems}}},
                              {"badge", badge},  {"sortOrder", order}, {"iconKey", icon}};
    };
    return nlohmann::json::array({
        offer("gems_100", "0.99", 100, "", 0, "gems_s"),
        offer("gems_550", "4.99", 550, "popular", 1, "gems_m"),
        offer("gems_1200", "9.99", 1200, "", 2, "gems_l"),
        offer("gems_2500", "19.99", 2500, "", 3, "gems_xl"),
        offer("gems_6500", "49.99", 6500, "best_value", 4, "gems_xxl"),
    });
}

bool StoreCatalog::HasProduct(std::string_view offersJson, std::string_view productId) {
    nlohmann::json offers;
    std::string error;
    if (!engine::ParseJsonWithDepthLimit(offersJson, offers, error) || !offers.is_array()) return false;
    for (const auto& o : offers) {
        if (!o.is_object()) continue;
        auto it = o.find("productId");
        if (it != o.end() && it->is_string() && it->get_ref<const std::string&>() == productId) return true;
    }
    return false;
}

}  // namespace server
