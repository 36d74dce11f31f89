/*
 * Checks the rules a store catalogue must meet, and how it is read from text and searched for a
 * product. Validate and ReadOffers report through an optional: empty means accepted, a value means
 * refused. The refusal cases each start from the one valid offer built here and break a single
 * thing, so a refusal can be put down to that change.
 */
#include "server/store_catalog.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using server::StoreCatalog;

json Offer() {
    return {{"productId", "gems_100"}, {"priceUsd", "0.99"}, {"rewards", {{"1", 100}}},
            {"badge", ""},           {"sortOrder", 0},     {"iconKey", "gems_s"}};
}

TEST(StoreCatalogTest, RefusesWhatTheGameWouldDropTheWholeCatalogueFor) {
    EXPECT_FALSE(StoreCatalog::Validate(StoreCatalog::DefaultOffers()).has_value());
    EXPECT_FALSE(StoreCatalog::Validate(json::array()).has_value());

    struct Case {
        const char* name;
        json offers;
    };
    // Takes a fresh valid offer, changes one field and wraps it in an array, the shape Validate
    // expects. A discarded value is the signal to erase the field, which keeps "absent" apart from
    // "present but wrong".
    auto with = [](const char* field, json value) {
        json o = Offer();
        if (value.is_discarded()) {
            o.erase(field);
        } else {
            o[field] = std::move(value);
        }
        return json::array({o});
    };
    const json missing = json(json::value_t::discarded);
    const Case cases[] = {
        {"not an array", Offer()},
        {"offer not an object", json::array({"gems_100"})},
        {"blank productId", with("productId", "")},
        {"no productId", with("productId", missing)},
        {"numeric priceUsd", with("priceUsd", 0.99)},
        {"no badge", with("badge", missing)},
        {"sortOrder as text", with("sortOrder", "0")},
        {"rewards not an object", with("rewards", json::array({100}))},
        {"no rewards", with("rewards", json::object())},
        {"non-numeric reward id", with("rewards", {{"gems", 100}})},
        {"reward zero", with("rewards", {{"1", 0}})},
        {"reward as text", with("rewards", {{"1", "100"}})},
        {"productId twice", json::array({Offer(), Offer()})},
    };
    // The case name is printed on failure, since every row shares this one assertion.
    for (const auto& c : cases) EXPECT_TRUE(StoreCatalog::Validate(c.offers).has_value()) << c.name;
}

TEST(StoreCatalogTest, ReadsAnArrayOrAnObjectWithIapAndFindsProducts) {
    json offers;
    EXPECT_FALSE(StoreCatalog::ReadOffers(json::array({Offer()}).dump(), offers).has_value());
    EXPECT_EQ(offers.size(), 1u);
    EXPECT_FALSE(StoreCatalog::ReadOffers(json{{"revision", 3}, {"iap", json::array({Offer()})}}.dump(), offers));
    EXPECT_TRUE(StoreCatalog::ReadOffers(R"({"offers":[]})", offers).has_value());
    EXPECT_TRUE(StoreCatalog::ReadOffers("[", offers).has_value());
    // Balanced brackets, so this is well-formed JSON, yet nesting 100 deep must still come back as
    // an error.
    EXPECT_TRUE(StoreCatalog::ReadOffers(std::string(100, '[') + std::string(100, ']'), offers).has_value());

    const std::string stored = StoreCatalog::DefaultOffers().dump();
    EXPECT_TRUE(StoreCatalog::HasProduct(stored, "gems_100"));
    // A prefix of the stored "gems_100", so the lookup has to match whole ids.
    EXPECT_FALSE(StoreCatalog::HasProduct(stored, "gems_1"));
    EXPECT_FALSE(StoreCatalog::HasProduct("not json", "gems_100"));
}

}  // namespace
