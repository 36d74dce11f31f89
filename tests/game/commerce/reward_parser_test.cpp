// Reading the backend's reward descriptions: every shape it sends, and what is left out and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/commerce/reward_parser.h"
#include "support/log_capture.h"

using game::RewardLine;
using game::RewardParser;

TEST(RewardParser, ReadsEveryShapeTheBackendSendsAndCountsWhatItLeavesOut) {
    struct Case {
        std::string json;
        std::vector<RewardLine> lines;
        int skipped = 0;
        int unknown = 0;
        bool unparsable = false;
    };
    const Case cases[] = {
        // The shapes in use.
        {R"({"1":50})", {{1, 50}}},
        {R"([{"item_id":1,"item_count":50}])", {{1, 50}}},
        {R"({"rewards":[{"id":"1","amount":50}]})", {{1, 50}}},
        {R"({"itemMap":{"1":50}})", {{1, 50}}},
        {R"({"item_map":{"1":50}})", {{1, 50}}},
        {R"({"items":[{"itemId":"1","itemCount":50}]})", {{1, 50}}},
        {R"({"rewards":{"1":50,"7":3}})", {{1, 50}}, 0, 1},
        {R"([{"id":1,"count":7},{"id":" +1 ","amount":8}])", {{1, 7}, {1, 8}}},  // lines stay apart
        {R"({"rewards":{"rewards":{"rewards":[{"id":1,"count":2}]}}})", {{1, 2}}},
        {R"({"rewards":[],"itemMap":{"1":50}})", {}},  // the first wrapper found is the one read
        {R"([{"item_id":1,"item_count":5,"id":7,"count":9}])", {{1, 5}}},  // first id and count win
        // Nothing to grant, nothing counted.
        {"", {}},
        {"  \n\t", {}},
        {"null", {}},
        {"{}", {}},
        {"[]", {}},
        {"[{}]", {}},
        {"42", {}},
        {R"("text")", {}},
        {R"({"rewards":5})", {}},
        // Entries that do not read.
        {R"([{"id":1}])", {}, 1},
        {R"([{"count":1}])", {}, 1},
        {R"([1,"1",null,[]])", {}, 4},
        {R"({"1":0})", {}, 1},
        {R"({"1":-5})", {}, 1},
        {R"({"1":50.5})", {}, 1},
        {R"({"1":"50"})", {}, 1},
        {R"({"1":true})", {}, 1},
        {R"({"1":2147483648})", {}, 1},
        {R"({"1":2147483647})", {{1, 2147483647}}},
        {R"({"1.0":5,"0x1":5,"":5,"one":5,"1 2":5})", {}, 5},
        {R"({"99999999999":5})", {}, 1},
        {R"([{"id":1.0,"count":5},{"id":true,"count":5}])", {}, 2},
        // Well-formed, but not something the game grants.
        {R"({"7":3})", {}, 0, 1},
        {R"({"0":3,"-1":3,"2147483647":3})", {}, 0, 3},
        // Not JSON.
        {"not json", {}, 0, 0, true},
        {R"({"1":50)", {}, 0, 0, true},
        {std::string(100, '[') + std::string(100, ']'), {}, 0, 0, true},  // deeper than any payload
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const RewardParser::Result r = RewardParser::Parse(c.json);
        EXPECT_EQ(r.Lines, c.lines);
        EXPECT_EQ(r.Skipped, c.skipped);
        EXPECT_EQ(r.UnknownItems, c.unknown);
        EXPECT_EQ(r.PayloadUnparsable, c.unparsable);
        EXPECT_EQ(r.IsEmpty(), c.lines.empty());
    }
}

// The backend never sends more than a couple of lines; a long list is refused whole rather than
// partly paid.
TEST(RewardParser, ADescriptionWithTooManyEntriesGrantsNothing) {
    auto map = [](size_t n) {
        std::string json = "{\"rewards\":[";
        for (size_t i = 0; i < n; ++i) json += std::string(i ? "," : "") + R"({"id":1,"count":1})";
        return json + "]}";
    };
    EXPECT_EQ(RewardParser::Parse(map(RewardParser::MaxEntries)).Lines.size(), RewardParser::MaxEntries);
    const auto refused = RewardParser::Parse(map(RewardParser::MaxEntries + 1));
    EXPECT_TRUE(refused.IsEmpty());
    EXPECT_EQ(refused.Skipped, static_cast<int>(RewardParser::MaxEntries + 1));
    EXPECT_TRUE(refused.IsFiltered());
}

TEST(RewardParser, SaysWhatItLeftOutInTheWarningLineOfTheCaller) {
    test_support::LogCapture log;
    EXPECT_TRUE(RewardParser::Parse(R"({"rewards":{"1":50,"7":3}})").WarnIfFiltered("redeem_reward_filtered"));
    EXPECT_TRUE(RewardParser::Parse("not json").WarnIfFiltered("purchase_extra_reward_skipped"));
    EXPECT_FALSE(RewardParser::Parse(R"({"1":50})").WarnIfFiltered("redeem_reward_filtered"));
    EXPECT_FALSE(RewardParser::Parse("").WarnIfFiltered("redeem_reward_filtered"));
    const std::vector<std::string> expected = {
        "[PellumSDK][host] redeem_reward_filtered skipped=0 unknown=1 unparsable=False",
        "[PellumSDK][host] purchase_extra_reward_skipped skipped=0 unknown=0 unparsable=True",
    };
    EXPECT_EQ(log.Find(true, 1, "[PellumSDK]"), expected);
}
