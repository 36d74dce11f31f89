/*
 * Checks the JSON text layer for saves, from single numbers and strings up to whole objects, the
 * nesting limit and the ordering of save metadata. The small record types below pass their members
 * by name to a visitor, and the serialiser uses that one list both to write and to read. Most
 * tests build a value, turn it into text and compare it with a fixed string, or read it back and
 * compare the members. Fixed strings matter because a change in member order, spacing or number
 * form would change the stored text.
 */
#include "game/save/save_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <limits>
#include <random>

#include "engine/core/json_limits.h"
#include "game/save/level_save.h"
#include "game/save/save_file_metadata.h"
#include "game/save/simple_value_saves.h"

namespace {

using game::JsonWriter;
using game::SaveJsonError;
namespace SaveJson = game::SaveJson;

// Stored as its number, so the gap before Blue shows that the text holds 7 and not the position 2
// or a name.
enum class Colour { Red = 0, Green = 1, Blue = 7 };
// The int8_t base narrows what the reader accepts to -128..127, which is why 200 is refused for
// this member further down.
enum class Offset : int8_t { Low = -3, High = 5 };

struct Item {
    std::optional<std::string> TypeId;
    int32_t Grade = 0;
    // Compares TypeId and Grade, which lets the tests compare whole vectors of items and
    // pointed-to items directly.
    bool operator==(const Item&) const = default;
    // The visitor gets a name and a reference for each member, so the same call can write the
    // value out or fill it in. The order of the calls is the order of the text.
    template <class V>
    void Fields(V& v) {
        v("TypeId", TypeId);
        v("Grade", Grade);
    }
};

struct BaseRecord {
    int32_t baseValue = 0;
    template <class V>
    void Fields(V& v) {
        v("baseValue", baseValue);
    }
};

// Every kind of member the serialiser supports, with a base class.
struct Everything : BaseRecord {
    bool flag = false;
    int32_t small = 0;
    int64_t big = 0;
    uint64_t huge = 0;
    Colour colour = Colour::Red;
    Offset offset = Offset::Low;
    float f = 0;
    double d = 0;
    std::string text;
    std::optional<std::string> maybe;
    std::vector<Item> items;
    Item nested;
    std::unique_ptr<Item> pointer;
    // A std::map keeps its keys sorted, so the text does not depend on insertion order: b then a
    // goes in, a then b is written.
    std::map<std::string, int32_t> counts;
    std::vector<std::string> names;

    template <class V>
    void Fields(V& v) {
        v("flag", flag);
        v("small", small);
        v("big", big);
        v("huge", huge);
        v("colour", colour);
        v("offset", offset);
        v("f", f);
        v("d", d);
        v("text", text);
        v("maybe", maybe);
        v("items", items);
        v("nested", nested);
        v("pointer", pointer);
        v("counts", counts);
        v("names", names);
        // The base members join the same flat object, after the derived ones. Without this call
        // baseValue would be missing from the text and would not be read back.
        BaseRecord::Fields(v);
    }
};

// Pairs one float with one double, so a single round trip covers both widths.
struct Holder {
    float f = 0;
    double d = 0;
    template <class V>
    void Fields(V& v) {
        v("f", f);
        v("d", d);
    }
};

// Comparing bit patterns tells -0.0 from 0.0, which == treats as equal.
std::string Bits(float f) { return std::to_string(std::bit_cast<uint32_t>(f)); }
std::string Bits(double d) { return std::to_string(std::bit_cast<uint64_t>(d)); }

TEST(JsonWriterTest, FloatsTakeTheShortestRoundTripFormWithAPointOrExponent) {
    struct Case {
        // Holds float cases as well, without loss, because every float value has an exact double.
        double value;
        bool asFloat;
        const char* text;
    };
    const Case cases[] = {
        {1, true, "1.0"},
        {1, false, "1.0"},
        {0, true, "0.0"},
        {-0.0, false, "-0.0"},
        {100, true, "100.0"},
        {-2.5, false, "-2.5"},
        {0.1f, true, "0.1"},  // not 0.100000001: the shortest text for the float itself
        {0.1, false, "0.1"},
        {0.30000000000000004, false, "0.30000000000000004"},
        {1e-7f, true, "1e-7"},
        {1e-7, false, "1e-7"},
        {1e21, false, "1e21"},
        {1e21f, true, "1e21"},
        {123456789.0, false, "123456789.0"},
        {16777216.0f, true, "16777216.0"},
        {std::numeric_limits<float>::max(), true, "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), true, "1e-45"},
        {std::numeric_limits<double>::max(), false, "1.7976931348623157e308"},
        {5e-324, false, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), false, "\"NaN\""},
        {std::numeric_limits<double>::infinity(), true, "\"Infinity\""},
        {-std::numeric_limits<double>::infinity(), false, "\"-Infinity\""},
    };
    for (const auto& c : cases) {
        // The cast back to float matters: 0.1f widened to double is 0.10000000149011612, and the
        // double formatter would write those digits instead of 0.1.
        const std::string text = c.asFloat ? JsonWriter::FormatFloat(static_cast<float>(c.value))
                                           : JsonWriter::FormatDouble(c.value);
        EXPECT_EQ(text, c.text) << "value " << c.value << (c.asFloat ? " as float" : " as double");
    }
}

// Every written float must read back to the very same bits, including the few whose text the
// reader's double would round to the wrong float.
TEST(JsonWriterTest, FloatsAndDoublesReadBackBitForBit) {
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    std::vector<std::pair<float, double>> values = {
        {7.038531e-26f, 7.038531e-26},  // the float whose text double-rounds wrongly
        {-7.038531e-26f, 0.1},
        {std::numeric_limits<float>::min(), std::numeric_limits<double>::min()},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<double>::denorm_min()},
        {-0.0f, -0.0},
        {std::numeric_limits<float>::infinity(), -std::numeric_limits<double>::infinity()},
    };
    // Random bit patterns, rather than random values in a range, reach subnormals and extreme
    // exponents of both signs.
    for (int i = 0; i < 20000; ++i) {
        float f = std::bit_cast<float>(static_cast<uint32_t>(rng()));
        double d = std::bit_cast<double>(rng());
        // NaN is written as the plain word, which cannot carry its payload bits, so a bit
        // comparison would fail. The whole pair is dropped.
        if (std::isnan(f) || std::isnan(d)) continue;
        values.emplace_back(f, d);
    }
    for (const auto& [f, d] : values) {
        Holder h{f, d};
        const std::string text = SaveJson::ToJson(h);
        auto back = SaveJson::FromJson<Holder>(text);
        // Stops at the first failure, which also keeps the next lines from dereferencing a null
        // result.
        ASSERT_TRUE(back);
        ASSERT_EQ(Bits(back->f), Bits(f)) << text;
        ASSERT_EQ(Bits(back->d), Bits(d)) << text;
    }

    // Tested apart from the loop because NaN compares unequal even to itself; isnan is enough
    // here.
    Holder nan{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    auto back = SaveJson::FromJson<Holder>(SaveJson::ToJson(nan));
    EXPECT_TRUE(std::isnan(back->f));
    EXPECT_TRUE(std::isnan(back->d));
}

TEST(JsonWriterTest, StringsEscapeQuotesBackslashesControlsAndTheThreeLineBreakCharacters) {
    struct Case {
        // A std::string with an explicit length is needed for the case that starts with a zero
        // byte, where a C string would end at once.
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"next\xC2\x85line", R"("next\u0085line")"},
        {"line\xE2\x80\xA8sep", R"("line\u2028sep")"},
        {"para\xE2\x80\xA9sep", R"("para\u2029sep")"},
        {"/ \x7f caf\xC3\xA9 \xF0\x9F\x8D\x93", "\"/ \x7f caf\xC3\xA9 \xF0\x9F\x8D\x93\""},  // written as they are
        {"bad\xFF", "\"bad\xEF\xBF\xBD\""},                 // not UTF-8: replaced, so the text still reads
        {"cut\xE2\x80", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},  // truncated sequence
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate is not UTF-8
    };
    for (const auto& c : cases) {
        std::string out;
        JsonWriter::AppendQuoted(out, c.in);
        EXPECT_EQ(out, c.out);
        // Whatever was written reads back as JSON; valid input reads back unchanged.
        auto parsed = SaveJson::Parse(out);
        // The bytes EF BF BD are the replacement character. Text holding it has lost the original
        // bytes, so "bad\xFF" cannot come back equal to its input and has only to parse.
        if (c.out.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(parsed.get<std::string>(), c.in);
        }
    }
}

TEST(SaveJsonTest, WritesEveryMemberKindCompactlyInDeclarationOrderDerivedFirst) {
    Everything e;
    e.flag = true;
    e.small = std::numeric_limits<int32_t>::min();
    e.big = std::numeric_limits<int64_t>::max();
    // 18446744073709551615 does not fit a signed 64-bit integer or survive a trip through double,
    // so the exact digits show that unsigned values keep their own path.
    e.huge = std::numeric_limits<uint64_t>::max();
    e.colour = Colour::Blue;
    e.offset = Offset::Low;
    e.f = 1;
    e.d = 0.1;
    e.text = "t";
    // The second item has no TypeId, and the text shows it as null rather than leaving the member
    // out.
    e.items = {{"Wood", 2}, {std::nullopt, 0}};
    e.nested = {"Stone", 1};
    e.counts = {{"b", 2}, {"a", 1}};
    e.baseValue = 9;
    EXPECT_EQ(SaveJson::ToJson(e),
              R"({"flag":true,"small":-2147483648,"big":9223372036854775807,"huge":18446744073709551615,)"
              R"("colour":7,"offset":-3,"f":1.0,"d":0.1,"text":"t","maybe":null,)"
              R"("items":[{"TypeId":"Wood","Grade":2},{"TypeId":null,"Grade":0}],)"
              R"("nested":{"TypeId":"Stone","Grade":1},"pointer":null,"counts":{"a":1,"b":2},"names":[],)"
              R"("baseValue":9})");

    // The text above held the largest int64 and a null pointer; the round trip now takes the
    // smallest int64 and a filled pointer.
    e.big = std::numeric_limits<int64_t>::min();
    e.pointer = std::make_unique<Item>(Item{"P", 3});
    auto back = SaveJson::FromJson<Everything>(SaveJson::ToJson(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->big, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(back->huge, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(back->small, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(back->colour, Colour::Blue);
    EXPECT_EQ(back->offset, Offset::Low);
    EXPECT_EQ(back->items, e.items);
    EXPECT_EQ(back->nested, e.nested);
    ASSERT_TRUE(back->pointer);
    // Compares the items, not the addresses, because the object read back owns its own copy.
    EXPECT_EQ(*back->pointer, *e.pointer);
    EXPECT_EQ(back->counts, e.counts);
    EXPECT_EQ(back->baseValue, 9);
    // Writing the result again covers the members not compared one by one above, such as flag, f,
    // text and names.
    EXPECT_EQ(SaveJson::ToJson(*back), SaveJson::ToJson(e));
}

TEST(SaveJsonTest, SimpleSavesAndLevelSaveHaveTheirFixedText) {
    EXPECT_EQ(SaveJson::ToJson(game::SimpleBoolSave{}), R"({"value":false})");
    EXPECT_EQ(SaveJson::ToJson(game::SimpleIntSave{}), R"({"value":0})");
    EXPECT_EQ(SaveJson::ToJson(game::SimpleLongSave{}), R"({"value":0})");
    EXPECT_EQ(SaveJson::ToJson(game::SimpleFloatSave{}), R"({"value":0.0})");
    EXPECT_EQ(SaveJson::ToJson(game::SimpleStringSave{}), R"({"value":null})");
    EXPECT_EQ(SaveJson::ToJson(game::LevelSave{}), R"({"DisplayLevelIndex":0})");
    EXPECT_EQ(SaveJson::ToJson(game::SaveFileMetadata{}), R"({"timestampUnix":0,"saveCount":0})");

    game::SimpleStringSave empty;
    empty.SetValue(std::string());
    EXPECT_EQ(SaveJson::ToJson(empty), R"({"value":""})");  // empty is not null
    auto back = SaveJson::FromJson<game::SimpleStringSave>(R"({"value":""})");
    // Dereferencing an empty optional is undefined, so the test has to stop here if the value came
    // back as null.
    ASSERT_TRUE(back->Value().has_value());
    EXPECT_EQ(*back->Value(), "");

    game::SimpleLongSave big;
    big.SetValue(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(SaveJson::ToJson(big), R"({"value":-9223372036854775808})");
    EXPECT_EQ(SaveJson::FromJson<game::SimpleLongSave>(SaveJson::ToJson(big))->Value(), big.Value());
}

// The defaults differ from zero and empty, so a member left alone can be told from one that was
// reset.
struct WithDefaults {
    int32_t level = 5;
    std::string name = "start";
    std::vector<int32_t> list = {1, 2};
    template <class V>
    void Fields(V& v) {
        v("level", level);
        v("name", name);
        v("list", list);
    }
};

TEST(SaveJsonTest, ReadingIgnoresUnknownMembersAndKeepsConstructorValuesForMissingOnes) {
    // The unknown member comes first and holds nested values, so the reader has to step over all
    // of it to reach name.
    auto r = SaveJson::FromJson<WithDefaults>(R"({"unknown":{"deep":[1,2,{"x":null}]},"name":"kept","extra":3})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->level, 5);
    EXPECT_EQ(r->name, "kept");
    EXPECT_EQ(r->list, (std::vector<int32_t>{1, 2}));

    // A document that is just null gives a null pointer, neither an error nor an object with
    // defaults.
    EXPECT_EQ(SaveJson::FromJson<WithDefaults>("null"), nullptr);
    // Whole numbers written with a point still read as integers.
    EXPECT_EQ(SaveJson::FromJson<WithDefaults>(R"({"level":3.0})")->level, 3);
    // A null list or string resets it rather than failing.
    auto nulls = SaveJson::FromJson<WithDefaults>(R"({"name":null,"list":null})");
    // An explicit null differs from a missing member: "start" becomes empty here, while a missing
    // name would have kept it.
    EXPECT_EQ(nulls->name, "");
    EXPECT_TRUE(nulls->list.empty());
}

TEST(SaveJsonTest, PopulateMergesNestedObjectsInPlaceAndReplacesListContents) {
    Everything e;
    e.small = 1;
    e.text = "keep me";
    e.items = {{"a", 1}, {"b", 2}, {"c", 3}};
    e.nested = {"n", 4};
    e.pointer = std::make_unique<Item>(Item{"p", 5});
    e.counts = {{"old", 1}};
    e.names = {"x", "y"};
    // Keeps the address, so that filling the existing item can be told from replacing it with an
    // equal one.
    Item* const pointerBefore = e.pointer.get();

    // The single stored item names no Grade. It must come out as 0, not the 1 of the old first
    // element, which shows that list elements are not reused.
    SaveJson::PopulateObject(R"({"small":2,"items":[{"TypeId":"z"}],"nested":{"Grade":9},"pointer":{"Grade":6},)"
                             R"("counts":{"new":2}})",
                             &e);

    EXPECT_EQ(e.small, 2);
    EXPECT_EQ(e.text, "keep me");                           // not mentioned: kept
    EXPECT_EQ(e.items, (std::vector<Item>{{"z", 0}}));      // exactly the stored elements, each fresh
    EXPECT_EQ(e.nested, (Item{"n", 9}));                    // filled in place: TypeId kept
    ASSERT_EQ(e.pointer.get(), pointerBefore);              // the same nested object
    EXPECT_EQ(*e.pointer, (Item{"p", 6}));
    // A map is replaced like a list, so "old" is gone, while the nested object above was merged.
    EXPECT_EQ(e.counts, (std::map<std::string, int32_t>{{"new", 2}}));
    EXPECT_EQ(e.names, (std::vector<std::string>{"x", "y"}));  // not mentioned: kept

    // The null destroys the pointed-to item, so pointerBefore must not be dereferenced from here
    // on.
    SaveJson::PopulateObject(R"({"pointer":null,"items":[]})", &e);
    EXPECT_EQ(e.pointer, nullptr);
    EXPECT_TRUE(e.items.empty());

    // Empty text and null target do nothing.
    SaveJson::PopulateObject("", &e);
    // The type is spelled out because it cannot be deduced from nullptr.
    SaveJson::PopulateObject<Everything>(R"({"small":3})", nullptr);
    EXPECT_EQ(e.small, 2);
}

TEST(SaveJsonTest, TextsThatDoNotFitTheTypeGiveAnErrorNamingTheMember) {
    struct Case {
        const char* text;
        const char* message;  // part of the error
    };
    // Paths count list elements from zero, so the second item is items[1]. The range cases sit
    // just past a limit or have the wrong form: 2147483648 is one above the int32 maximum, and 1.5
    // has a fraction where 3.0 would be accepted.
    const Case cases[] = {
        {R"({"items":[{"Grade":1},{"Grade":"two"}]})", "expected an integer at 'items[1].Grade', found string \"two\""},
        {R"({"small":2147483648})", "expected an integer in range at 'small'"},
        {R"({"offset":200})", "expected an integer in range at 'offset'"},
        {R"({"huge":-1})", "expected an integer in range at 'huge'"},
        {R"({"small":1.5})", "expected an integer in range at 'small'"},
        {R"({"small":null})", "expected an integer at 'small', found null"},
        {R"({"flag":1})", "expected true or false at 'flag'"},
        {R"({"f":"fast"})", "expected a number at 'f'"},
        {R"({"text":5})", "expected a string at 'text'"},
        {R"({"items":{}})", "expected an array at 'items'"},
        {R"({"counts":{"a":"b"}})", "expected an integer at 'counts.a'"},
        {R"([1,2])", "expected an object at the document"},
        {R"({"small":1)", "parse error"},
        {R"({"small":1} trailing)", "parse error"},
        {"", "parse error"},
        {"{\"text\":\"\xFF\"}", "parse error"},  // invalid UTF-8 is refused by the reader
    };
    for (const auto& c : cases) {
        std::unique_ptr<Everything> out;
        std::string error;
        EXPECT_FALSE(SaveJson::TryFromJson<Everything>(c.text, out, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
        // The JSON library starts its exception texts with this prefix, which must not reach the
        // caller's message.
        EXPECT_EQ(error.find("[json.exception"), std::string::npos) << error;
    }
    // FromJson reports by throwing what TryFromJson reports through its return value and error
    // text.
    EXPECT_THROW(SaveJson::FromJson<Everything>("{"), SaveJsonError);
}

// Code that walks, copies or prints a document recurses once per level, so a text nested tens of
// thousands of levels deep is refused when it is read, even under a member nobody reads.
TEST(SaveJsonTest, DeeplyNestedInputIsRefusedWithAClearError) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    std::unique_ptr<WithDefaults> out;
    std::string error;
    EXPECT_FALSE(SaveJson::TryFromJson<WithDefaults>(deep, out, error));
    // Bytes count from zero: the brackets at bytes 0 to 63 open 64 levels, and the one at byte 64
    // is the first too many.
    EXPECT_EQ(error, "the text is nested deeper than 64 levels at byte 64");
    // The object is level one and its prefix takes 11 bytes, so 63 arrays fill bytes 11 to 73 and
    // byte 74 goes over the limit.
    EXPECT_FALSE(SaveJson::TryFromJson<WithDefaults>(R"({"unknown":)" + deep + "}", out, error));
    EXPECT_EQ(error, "the text is nested deeper than 64 levels at byte 74");

    // 63 arrays inside the object make exactly 64 levels, the deepest text accepted.
    const std::string deepest = std::string(63, '[') + std::string(63, ']');
    ASSERT_TRUE(SaveJson::TryFromJson<WithDefaults>(R"({"unknown":)" + deepest + "}", out, error)) << error;
    EXPECT_EQ(out->level, 5);
}

// The check counts brackets outside strings only, whatever the strings hold.
TEST(JsonDepthTest, BracketsInsideStringsDoNotCountAndAnyBytesAreSafe) {
    struct Case {
        std::string text;
        int limit;
        bool tooDeep;
    };
    // The limit itself is allowed: object, array, object, array is depth 4, which passes at 4 and
    // fails at 3. An escaped quote does not end a string, so the brackets after it stay uncounted.
    // In the last case the quote opens a string that is not closed, so its bracket passes even at
    // limit 0.
    const Case cases[] = {
        {"[[[]]]", 3, false},
        {"[[[[]]]]", 3, true},
        {R"(["[[[[[[", "\\]", {"a":"}}}}{{{{"}])", 2, false},
        {R"(["\"[[[["])", 1, false},
        {R"({"a":[{"b":[1]}]})", 4, false},
        {R"({"a":[{"b":[1]}]})", 3, true},
        {"]]]]][[", 2, false},  // not JSON: left for the reader to refuse
        {std::string("\\\"\\\0[", 5), 0, false},
    };
    for (const auto& c : cases) {
        // A value returned means an error, so has_value() is true exactly when the text is too
        // deep.
        EXPECT_EQ(engine::JsonDepthError(c.text, c.limit).has_value(), c.tooDeep) << c.text;
    }
    nlohmann::json doc;
    std::string error;
    EXPECT_FALSE(engine::ParseJsonWithDepthLimit(std::string(65, '[') + std::string(65, ']'), doc, error));
    // The same limit as above, but without the words "the text is" that the save reader's message
    // has in front.
    EXPECT_EQ(error, "nested deeper than 64 levels at byte 64");
    EXPECT_FALSE(engine::ParseJsonWithDepthLimit("{broken", doc, error));
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
    ASSERT_TRUE(engine::ParseJsonWithDepthLimit(R"({"a":[1,2]})", doc, error));
    EXPECT_EQ(doc["a"][1], 2);
}

TEST(SaveFileMetadataTest, TheSaveCountDecidesAndEqualCountsFallBackToTime) {
    using M = game::SaveFileMetadata;
    struct Case {
        M a, b;
        bool newer;
    };
    // The pairs are time, then count. Time 100 with count 5 beats time 200 with count 4, so a
    // clock set back does not make a later save look older. Equal pairs are not newer in either
    // direction.
    const Case cases[] = {
        {{100, 5}, {200, 4}, true},
        {{200, 4}, {100, 5}, false},
        {{200, 5}, {100, 5}, true},
        {{100, 5}, {200, 5}, false},
        {{100, 5}, {100, 5}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.IsNewerThan(&c.b), c.newer) << c.a.ToString() << " vs " << c.b.ToString();
    }
    // Even metadata with zero time and zero count is newer than none.
    EXPECT_TRUE(M{}.IsNewerThan(nullptr));

    const char* tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. The pointer is later
    // tested only for null, to tell an unset variable from an empty one.
    const std::string savedTz = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ, so the expected hour does not depend on the
    // machine's zone.
    tzset();
    // The base value is midnight UTC on 2026-01-01, and 9 hours and 30 minutes are added. EXPECT
    // rather than ASSERT lets the zone be restored even if the text differs.
    EXPECT_EQ((M{1767225600 + 9 * 3600 + 30 * 60, 3}).ToString(), "SaveFileMetadata(count=3, time=2026-01-01 09:30)");
    if (tz) setenv("TZ", savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
