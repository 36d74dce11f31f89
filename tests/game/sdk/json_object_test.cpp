/*
 * Pins the exact text the JSON writer gives for each kind of value and for escaping, character by
 * character, so any change in spacing or number format shows up here.
 */
#include "game/sdk/json_object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace game {
namespace {

TEST(JsonObject, WritesEachKindOfValueWithoutSpaces) {
    const std::optional<std::string> none;
    const std::optional<std::string> some = "x";
    struct Case {
        std::string written;
        std::string expected;
    };
    // The number -9007199254740993 lies just past 2^53 and has no exact double, so it survives
    // only if integers stay integers. Infinity has no JSON form and becomes null, like an empty
    // optional or a null pointer.
    const Case cases[] = {
        {Json::Object({{"ok", false}, {"errorCode", "CONFIG_INVALID"}}), R"({"ok":false,"errorCode":"CONFIG_INVALID"})"},
        {Json::Object({}), "{}"},
        {Json::Object({{"a", true}, {"b", nullptr}, {"c", 42}, {"d", int64_t{-9007199254740993}}}),
         R"({"a":true,"b":null,"c":42,"d":-9007199254740993})"},
        {Json::Object({{"f", 0.5}, {"g", 1e21}, {"h", std::numeric_limits<double>::infinity()}}),
         R"({"f":0.5,"g":1e+21,"h":null})"},
        {Json::Object({{"n", none}, {"s", some}, {"p", static_cast<const char*>(nullptr)}}), R"({"n":null,"s":"x","p":null})"},
        {Json::Object({{"data", Json::Raw{"{}"}}, {"list", Json::Raw{"[1,2]"}}}), R"({"data":{},"list":[1,2]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(JsonObject, EscapesOnlyBackslashQuoteAndLineBreaksAndNotKeys) {
    // Backslash goes first, so the backslashes added for the others are not doubled again.
    EXPECT_EQ(Json::Object({{"m", "a\\b\"c\nd\re"}}), R"({"m":"a\\b\"c\nd\re"})");
    // Two characters go in, a backslash and a quote, and four come out, each with a backslash
    // before it.
    EXPECT_EQ(Json::Escape("\\\""), R"(\\\")");
    // Tabs, other control characters and non-ASCII text pass as they are.
    EXPECT_EQ(Json::Escape("\t\x01\xc3\xa9/"), "\t\x01\xc3\xa9/");
    EXPECT_EQ(Json::Object({{"k\"", 1}}), "{\"k\"\":1}");
}

}  // namespace
}  // namespace game
