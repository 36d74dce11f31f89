/*
 * Feeds PurchaseResult::Parse whole payload texts and checks the fields it fills. A field that is
 * missing or of the wrong type takes its fallback or is kept as text, and a text that cannot be
 * read as a whole gives the empty result instead of an exception. Payloads can carry a transaction
 * key, so the last test also checks that a refused one leaves no trace of it in the log.
 */
#include "game/sdk/purchase_result.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/sdk/sdk_payload_limits.h"
#include "support/log_capture.h"

namespace game {
namespace {

TEST(PurchaseResult, ReadsTheVerifiedPayload) {
    const auto r = PurchaseResult::Parse(
        R"({"transactionKey":"tx-1","productId":"gems_small","clientPurchaseId":"ab","rewardJson":"{\"1\":10}",)"
        R"("authorityMode":"DIRECT_GAMECENTER","source":"recovery","grantId":"g-7","projection":{"a": [1, 2]}})");
    EXPECT_EQ(r.TransactionKey, "tx-1");
    EXPECT_EQ(r.ProductId, "gems_small");
    EXPECT_EQ(r.AuthorityMode, "DIRECT_GAMECENTER");
    EXPECT_EQ(r.Source, "recovery");
    EXPECT_EQ(r.RewardJson, std::optional<std::string>(R"({"1":10})"));
    EXPECT_EQ(r.GrantId, std::optional<std::string>("g-7"));
    // The object was sent with spaces and comes back as compact text, whereas rewardJson was
    // already a string and is only unescaped.
    EXPECT_EQ(r.ProjectionJson, std::optional<std::string>(R"({"a":[1,2]})"));
}

TEST(PurchaseResult, MissingOrMistypedFieldsFallBack) {
    struct Case {
        const char* payload;
        std::string transactionKey, source, productId;
        std::optional<std::string> rewardJson, grantId, projectionJson;
    };
    // A missing reward and an empty one stay distinct, as nullopt and as empty text. A null
    // grantId counts as missing while a null projection is kept as the text null, and the number
    // 12 becomes the text 12.
    const Case cases[] = {
        {"{}", "", "purchase", "", std::nullopt, std::nullopt, std::nullopt},
        {R"({"transactionKey":5,"source":null,"productId":["p"],"rewardJson":"","grantId":null})", "", "purchase", "",
         "", std::nullopt, std::nullopt},
        // A bonus sent as an object instead of its text is kept as text, for the reward reader to judge.
        {R"({"rewardJson":{"1":10},"grantId":12,"projection":"p"})", "", "purchase", "", R"({"1":10})", "12",
         R"("p")"},
        {R"({"transactionKey":"tx-2","productId":"x","rewardJson":"","projection":null})", "tx-2", "purchase", "x", "",
         std::nullopt, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto r = PurchaseResult::Parse(c.payload);
        EXPECT_EQ(r.TransactionKey, c.transactionKey);
        EXPECT_EQ(r.Source, c.source);
        EXPECT_EQ(r.ProductId, c.productId);
        EXPECT_EQ(r.AuthorityMode, "");
        EXPECT_EQ(r.RewardJson, c.rewardJson);
        EXPECT_EQ(r.GrantId, c.grantId);
        EXPECT_EQ(r.ProjectionJson, c.projectionJson);
    }
}

TEST(PurchaseResult, UnreadablePayloadsGiveTheEmptyResultAndAreNotLogged) {
    const std::string secret = "tx-secret-key";
    // Balanced, so depth is the only reason to refuse it once it stands inside an object; on its
    // own it is also an array, which is refused anyway.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    std::string huge = R"({"transactionKey":")" + secret + R"(","pad":")";
    // The padding alone reaches the limit, so the members around it push the text over.
    huge += std::string(SdkPayloadLimits::MaxEventPayloadBytes, 'a') + "\"}";
    const std::string payloads[] = {
        "", "not json", "[1,2]", "\"tx\"", R"({"transactionKey":")" + secret + "\"", deep,
        R"({"transactionKey":")" + secret + R"(","p":)" + deep + "}", huge,
        R"({"transactionKey":")" + std::string(300, 'k') + "\"}",
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload.substr(0, 40));
        test_support::LogCapture log;
        const auto r = PurchaseResult::Parse(payload);
        EXPECT_EQ(r.TransactionKey, "");
        EXPECT_EQ(r.Source, "purchase");
        EXPECT_FALSE(r.RewardJson.has_value());
        EXPECT_FALSE(r.ProjectionJson.has_value());
        for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
}

}  // namespace
}  // namespace game
