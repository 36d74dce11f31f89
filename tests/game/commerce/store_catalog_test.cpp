/*
 * Hands answer texts straight to the store catalogue's Consume, with no bridge, host or frame loop
 * in between, and checks the outcome, the view in Current, the log lines and the cache in the
 * prefs. OnHostReady is the other way in: it settles which account is present, then takes that
 * account's cached catalogue or, failing that, the fallback under the assets directory. Prefs, the
 * user id resolver and the main-thread queue are shared by the whole process, so the fixture
 * resets them around each test. A test that needs an account must set user_ before it calls
 * OnHostReady.
 */
#include "game/commerce/sdk_store_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/prefs.h"
#include "game/commerce/store_catalog_parser.h"
#include "game/core/main_thread_queue.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_registration.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using Outcome = SdkStoreCatalog::ParseOutcome;

// Wraps data in a success envelope. The text is spliced in unquoted and unchecked, so a case can
// put a wrong type there: Answer("[]") gives a valid envelope whose data is an array.
std::string Answer(const std::string& data) {
    return R"({"httpStatus":200,"code":0,"message":"ok","data":)" + data + R"(,"error_code":""})";
}

// The three values are independent, so contradictory answers can be built, such as status 200 and
// code 0 with an error code. The error text is not escaped and must contain no quotes.
std::string Failure(int http, int code, const std::string& error) {
    return R"({"httpStatus":)" + std::to_string(http) + R"(,"code":)" + std::to_string(code) +
           R"(,"message":"no","data":{},"error_code":")" + error + R"("})";
}

// Two gem packs, the second listed first by its sort order.
std::string TwoPacks(int revision, const std::string& badge = "") {
    // Only gems_550 carries the badge, and its sort key 5 puts it after gems_100 with key 1. A
    // changed badge therefore shows in Offers[1], and passing another badge with the same revision
    // gives the same revision with different content.
    return R"({"revision":)" + std::to_string(revision) +
           R"(,"iap":[{"productId":"gems_550","priceUsd":"4.99","rewards":{"1":550},"badge":")" + badge +
           R"(","sortOrder":5,"iconKey":"gems_m"},)"
           R"({"productId":"gems_100","priceUsd":"0.99","rewards":{"1":100},"sortOrder":1}]})";
}

// Keeps the order of the view, so comparing the result checks the sorting as well as which offers
// survived.
std::vector<std::string> ProductIds(const StoreCatalogView& view) {
    std::vector<std::string> ids;
    for (const auto& o : view.Offers) ids.push_back(o.ProductId);
    return ids;
}

// Creates the parent first because the temporary directory starts without a Store folder. The
// stream is a temporary, closed at the end of the statement, so the text is on disk before a
// catalogue reads it.
void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Every test gets its own instance, and so an empty user id, an assets directory without a
// fallback and a fresh log capture.
class StoreCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSdkForTests();
        engine::Prefs::DeleteAll();
        // The resolver reads user_ at each call rather than keeping a copy, so a test switches
        // accounts just by assigning it. It captures this and must not be called once the fixture
        // is gone.
        SdkDiagnostics::UserIdResolver = [this] { return user_; };
    }
    void TearDown() override {
        // Emptied first, so that nothing queued by one test is left over for the next, and before
        // the prefs are wiped.
        MainThread().Drain();
        engine::Prefs::DeleteAll();
        ResetSdkForTests();
    }
    // Builds the key separately from the catalogue, so comparing it with CacheKey() checks the
    // format too. The "app-1" here must stay equal to the app id the tests pass to the
    // constructor.
    std::string CacheKeyFor(const std::string& user) const {
        return std::string(SdkStoreCatalog::CacheKeyPrefix) + "app-1." + SdkDiagnostics::AccountId(user);
    }

    // Empty means nobody is signed in: there is then no cache key, and a test that leaves it so
    // sees neither cached data nor a cache write.
    std::string user_;
    test_support::TempDir assets_{"store-assets"};
    test_support::LogCapture log_;
};

// One row of the answer table. The rows are filled by position, so the order of the fields
// matters; products lists the ids in display order, not in the order of the payload.
struct AnswerCase {
    const char* name;
    std::string answer;
    Outcome outcome;
    StoreCatalogStatus status;
    std::vector<std::string> products;
    std::string line = {};  // a log line the answer must leave, if any
};

// Every kind of answer the host can give, and what the catalogue makes of it.
TEST_F(StoreCatalogTest, EachAnswerIsAcceptedRefusedOrRetriedByItsKind) {
    using S = StoreCatalogStatus;
    const std::vector<std::string> none;
    // Puts the entry under test behind a good one, which is why the expected log lines say
    // index=1. It also separates the two kinds of rejection: a malformed entry refuses the whole
    // catalogue and leaves no products, while an unsupported one is skipped and gems_100 stays.
    const auto offer = [](const std::string& fields) {
        const std::string first = R"({"productId":"gems_100","priceUsd":"0.99","rewards":{"1":100}})";
        return Answer(R"({"revision":3,"iap":[)" + first + "," + fields + "]}");
    };
    // An answer that never properly arrived is retried: a server or network error, text that is
    // not a JSON object, a code that is missing or not a number. A proper answer with bad contents
    // stops the attempts. The error code decides before the numbers do: SDK_NOT_READY and
    // NETWORK_ERROR both come with status 0 and code -1, yet the first stops and the second is
    // retried. A list whose offers were all skipped is still accepted, and shows as Empty rather
    // than Unavailable.
    const std::vector<AnswerCase> cases = {
        {"accepted", Answer(TwoPacks(3)), Outcome::Accepted, S::Ready, {"gems_100", "gems_550"},
         "[PellumSDK][host] store_refresh_ok revision=3 offers=2"},
        {"empty list", Answer(R"({"revision":3,"iap":[]})"), Outcome::Accepted, S::Empty, none},
        {"unauthorized", Failure(401, 1, "UNAUTHORIZED"), Outcome::StopRetrying, S::Unavailable, none,
         "[PellumSDK][host] store_refresh_failed http=401 code=UNAUTHORIZED"},
        {"forbidden", Failure(403, 1, "STORE_HTTP_403"), Outcome::StopRetrying, S::Unavailable, none},
        {"not found", Failure(404, 1, "STORE_HTTP_404"), Outcome::StopRetrying, S::Unavailable, none},
        {"unavailable despite 200 and code 0", Failure(200, 0, "STORE_UNAVAILABLE"), Outcome::StopRetrying,
         S::Unavailable, none},
        {"host not ready", Failure(0, -1, "SDK_NOT_READY"), Outcome::StopRetrying, S::Unavailable, none},
        {"server error", Failure(500, 0, ""), Outcome::Retryable, S::Unavailable, none,
         "[PellumSDK][host] store_refresh_failed http=500 code=empty"},
        {"network error", Failure(0, -1, "NETWORK_ERROR"), Outcome::Retryable, S::Unavailable, none},
        {"not JSON", "<html>502</html>", Outcome::Retryable, S::Unavailable, none,
         "[PellumSDK][host] store_response_not_json"},
        {"JSON but no object", "[1,2]", Outcome::Retryable, S::Unavailable, none},
        {"no code", R"({"httpStatus":200,"data":{"revision":1,"iap":[]}})", Outcome::Retryable, S::Unavailable, none},
        {"code as text", R"({"httpStatus":200,"code":"0","data":{"revision":1,"iap":[]}})", Outcome::Retryable,
         S::Unavailable, none},
        {"no data", R"({"httpStatus":200,"code":0,"error_code":""})", Outcome::StopRetrying, S::Unavailable, none,
         "[PellumSDK][host] store_payload_missing"},
        {"data not an object", Answer("[]"), Outcome::StopRetrying, S::Unavailable, none},
        {"revision missing", Answer(R"({"iap":[]})"), Outcome::StopRetrying, S::Unavailable, none,
         "[PellumSDK][host] store_revision_invalid"},
        {"revision negative", Answer(R"({"revision":-1,"iap":[]})"), Outcome::StopRetrying, S::Unavailable, none},
        {"revision as text", Answer(R"({"revision":"4","iap":[]})"), Outcome::StopRetrying, S::Unavailable, none},
        {"revision a float", Answer(R"({"revision":4.0,"iap":[]})"), Outcome::StopRetrying, S::Unavailable, none},
        {"revision past 32 bits", Answer(R"({"revision":2147483648,"iap":[]})"), Outcome::StopRetrying, S::Unavailable,
         none},
        {"no iap", Answer(R"({"revision":3})"), Outcome::StopRetrying, S::Unavailable, none,
         "[PellumSDK][host] store_iap_missing"},
        {"iap an object", Answer(R"({"revision":3,"iap":{}})"), Outcome::StopRetrying, S::Unavailable, none},
        {"offer not an object", offer(R"("gems_200")"), Outcome::StopRetrying, S::Unavailable, none,
         "[PellumSDK][host] store_offer_not_object index=1"},
        {"blank product id", offer(R"({"productId":"  ","rewards":{"1":5}})"), Outcome::StopRetrying, S::Unavailable,
         none, "[PellumSDK][host] store_offer_invalid index=1 reason=product_missing"},
        {"product id a number", offer(R"({"productId":7,"rewards":{"1":5}})"), Outcome::StopRetrying, S::Unavailable,
         none},
        {"numeric price", offer(R"({"productId":"p","priceUsd":4.99,"rewards":{"1":5}})"), Outcome::StopRetrying,
         S::Unavailable, none,
         "[PellumSDK][host] store_price_not_string product=" + SdkDiagnostics::Hash8("p")},
        {"price not a number", offer(R"({"productId":"p","priceUsd":"4,99 USD","rewards":{"1":5}})"),
         Outcome::StopRetrying, S::Unavailable, none},
        {"reward key not a number", offer(R"({"productId":"p","rewards":{"gems":5}})"), Outcome::StopRetrying,
         S::Unavailable, none, "[PellumSDK][host] store_offer_invalid index=1 reason=reward_key_not_integer"},
        {"reward 0", offer(R"({"productId":"p","rewards":{"1":0}})"), Outcome::StopRetrying, S::Unavailable, none},
        {"reward as text", offer(R"({"productId":"p","rewards":{"1":"5"}})"), Outcome::StopRetrying, S::Unavailable,
         none},
        {"no rewards", offer(R"({"productId":"p","rewards":{}})"), Outcome::StopRetrying, S::Unavailable, none},
        {"second reward malformed", offer(R"({"productId":"p","rewards":{"1":5,"x":1}})"), Outcome::StopRetrying,
         S::Unavailable, none},
        {"reward of another item skipped", offer(R"({"productId":"p","rewards":{"2":5}})"), Outcome::Accepted, S::Ready,
         {"gems_100"},
         "[PellumSDK][host] store_offer_skipped reason=reward_not_supported product=" + SdkDiagnostics::Hash8("p")},
        {"two rewards skipped", offer(R"({"productId":"p","rewards":{"1":5,"2":1}})"), Outcome::Accepted, S::Ready,
         {"gems_100"},
         "[PellumSDK][host] store_offer_skipped reason=multi_reward product=" + SdkDiagnostics::Hash8("p")},
        // Once the first reward rules the offer out the rest of the rewards is not read.
        {"skipped before a bad second reward", offer(R"({"productId":"p","rewards":{"2":5,"x":0}})"),
         Outcome::Accepted, S::Ready, {"gems_100"}},
        {"every offer skipped", Answer(R"({"revision":3,"iap":[{"productId":"p","rewards":{"9":5}}]})"),
         Outcome::Accepted, S::Empty, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line left by an earlier row could satisfy the check of a later one.
        log_.Clear();
        // A new catalogue for each row, because accepting revision 3 once would turn the later
        // answers with revision 3 into repeats or conflicts.
        SdkStoreCatalog catalog("app-1", assets_.Path());
        EXPECT_EQ(catalog.Consume(c.answer), c.outcome);
        EXPECT_EQ(catalog.Current()->Status, c.status);
        EXPECT_EQ(ProductIds(*catalog.Current()), c.products);
        if (!c.line.empty()) {
            EXPECT_TRUE(log_.Has(c.line)) << c.line;
        }
    }
}

// The offer as the store screen gets it: prices with two decimals, defaults for what is missing
// or of the wrong type, the order by sortOrder with the position as the default.
TEST_F(StoreCatalogTest, OffersCarryNormalisedPricesAndDefaults) {
    // One offer per kind of gap: "a" is complete, "b" has a null price and wrong types, "c" has an
    // empty price and an oversized sort key, and "d" leaves most fields out. None of these gaps
    // refuses the catalogue, whereas a numeric price would.
    SdkStoreCatalog catalog("app-1", assets_.Path());
    ASSERT_EQ(catalog.Consume(Answer(R"({"revision":4,"iap":[
        {"productId":"a","priceUsd":"4.5","rewards":{"1":45},"badge":"hot","sortOrder":2,"iconKey":"gems_m"},
        {"productId":"b","priceUsd":null,"rewards":{"1":10},"badge":3,"sortOrder":"first","iconKey":false},
        {"productId":"c","priceUsd":"","rewards":{"1":20},"sortOrder":9999999999},
        {"productId":"d","rewards":{" +1 ":30},"sortOrder":-1}]})")),
              Outcome::Accepted);
    const auto& offers = catalog.Current()->Offers;
    // The sort keys come out as a=2, b=1, c=2 and d=-1, because the unusable keys of b and c give
    // way to their positions, counted from 0. That sorts to d, b, a, c, with the tie between a and
    // c settled by payload order.
    ASSERT_EQ(ProductIds(*catalog.Current()), (std::vector<std::string>{"d", "b", "a", "c"}));
    EXPECT_EQ(offers[2].PriceUsd, "4.50");
    EXPECT_EQ(offers[2].DisplayPrice, "$4.50");
    EXPECT_EQ(offers[2].Badge, "hot");
    EXPECT_EQ(offers[2].RewardIconKey, "gems_m");
    EXPECT_EQ(offers[2].RewardItemId, 1);
    EXPECT_EQ(offers[2].RewardAmount, 45);
    // Each offer repeats the revision of the catalogue it came in.
    EXPECT_EQ(offers[2].Revision, 4);
    EXPECT_EQ(offers[1].PriceUsd, "");
    // No price gives an empty display text, not a lone dollar sign.
    EXPECT_EQ(offers[1].DisplayPrice, "");
    EXPECT_EQ(offers[1].Badge, "");
    EXPECT_EQ(offers[1].RewardIconKey, "");
    EXPECT_EQ(offers[1].SortOrder, 1);  // its position
    EXPECT_EQ(offers[3].DisplayPrice, "");
    // 9999999999 does not fit in 32 bits, so the position, 2, is used instead of a truncated
    // number.
    EXPECT_EQ(offers[3].SortOrder, 2);
    // The reward key " +1 " was read as item 1: surrounding blanks and a plus sign are accepted.
    EXPECT_EQ(offers[0].RewardAmount, 30);
}

// An empty result means that there is no price, nullopt that the text is not one; the two must
// stay apart, since a missing price is tolerated and an unreadable one refuses the catalogue.
// Halves round away from zero: 4.005 gives 4.01 and -2.125 gives -2.13, while 4.0049 gives 4.00.
// Going through a binary double would break this, because the double nearest to 4.005 lies just
// below it and would round to 4.00.
TEST_F(StoreCatalogTest, PricesReadAsInvariantDecimalsRoundedToCents) {
    // Commas are accepted as group separators within the whole part, so "1,234.5" reads, but not
    // before the first digit (",5") or after the point ("1.5,0"). A value that rounds to zero
    // loses its minus sign. Exponents, currency signs, inner spaces and the 29-digit number are
    // refused.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"4.5", "4.50"},       {"0.99", "0.99"},    {" 19.99\t", "19.99"}, {"1,234.5", "1234.50"},
        {"4.005", "4.01"},     {"4.0049", "4.00"},  {"0.995", "1.00"},     {"99.999", "100.00"},
        {"-2.125", "-2.13"},   {"+3", "3.00"},      {".5", "0.50"},        {"5.", "5.00"},
        {"007", "7.00"},       {"-0.001", "0.00"},  {"", ""},              {"   ", ""},
        {"abc", std::nullopt}, {"1e3", std::nullopt}, {"1.2.3", std::nullopt}, {",5", std::nullopt},
        {"-", std::nullopt},   {".", std::nullopt},   {"$1", std::nullopt},    {"1 000", std::nullopt},
        {"1.5,0", std::nullopt}, {"--1", std::nullopt},
        {"12345678901234567890123456789", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(StoreCatalogParser::FormatPriceUsd(text), expected) << text;
}

TEST_F(StoreCatalogTest, RevisionsOnlyMoveForwardAndAChangeNeedsANewOne) {
    SdkStoreCatalog catalog("app-1", assets_.Path());
    int notified = 0;
    catalog.AddChanged([&](std::shared_ptr<const StoreCatalogView>) { ++notified; });
    ASSERT_EQ(catalog.Consume(Answer(TwoPacks(7))), Outcome::Accepted);
    ASSERT_EQ(notified, 1);
    // Keeps hold of the published view, so the later comparison shows that the refused and ignored
    // answers left this very object in place.
    const auto accepted = catalog.Current();

    log_.Clear();
    // The lower revision is turned away before its contents count: the empty list does not clear
    // the two packs on show.
    EXPECT_EQ(catalog.Consume(Answer(R"({"revision":5,"iap":[]})")), Outcome::Ignored);
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_revision_regressed kept=7"));

    log_.Clear();
    EXPECT_EQ(catalog.Consume(Answer(TwoPacks(7))), Outcome::Ignored);
    EXPECT_TRUE(log_.Lines().empty());  // silently

    // The same revision 7 with another badge contradicts what was accepted under that number. It
    // is refused rather than ignored, and the first contents stay.
    EXPECT_EQ(catalog.Consume(Answer(TwoPacks(7, "sale"))), Outcome::StopRetrying);
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_revision_content_conflict revision=7"));
    EXPECT_EQ(catalog.Current(), accepted);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(catalog.AcceptedRevision(), 7);

    // Under a higher revision the very same change goes through.
    EXPECT_EQ(catalog.Consume(Answer(TwoPacks(8, "sale"))), Outcome::Accepted);
    EXPECT_EQ(catalog.Current()->Offers[1].Badge, "sale");
    EXPECT_EQ(notified, 2);
}

TEST_F(StoreCatalogTest, RevisionZeroIsAppliedEveryTimeAndAnUnchangedViewIsNotPublished) {
    SdkStoreCatalog catalog("app-1", assets_.Path());
    std::vector<std::shared_ptr<const StoreCatalogView>> seen;
    catalog.AddChanged([&](std::shared_ptr<const StoreCatalogView> v) { seen.push_back(v); });
    ASSERT_EQ(catalog.Consume(Answer(TwoPacks(0))), Outcome::Accepted);
    // With revision 7 this would be a conflict; revision 0 is exempt from the comparison, so the
    // changed badge is taken.
    ASSERT_EQ(catalog.Consume(Answer(TwoPacks(0, "new"))), Outcome::Accepted);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1]->Offers[1].Badge, "new");

    // The same offers in the same order: what the screen shows does not change, so nobody hears.
    // Only the sort keys and the price spelling differ here.
    EXPECT_EQ(catalog.Consume(Answer(R"({"revision":0,"iap":[
        {"productId":"gems_100","priceUsd":"0.990","rewards":{"1":100},"sortOrder":-4},
        {"productId":"gems_550","priceUsd":"4.99","rewards":{"1":550},"badge":"new","sortOrder":70,
         "iconKey":"gems_m"}]})")),
              Outcome::Accepted);
    // Accepted does not imply a notification. "0.990" and "0.99" both become 0.99, and the keys -4
    // and 70 give the same order as 1 and 5, so the view counts as unchanged although the sort
    // keys stored in the offers differ.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(StoreCatalogTest, AFailingSubscriberStopsTheRestAndIsLoggedByType) {
    SdkStoreCatalog catalog("app-1", assets_.Path());
    std::vector<int> calls;
    catalog.AddChanged([&](auto) { calls.push_back(1); });
    // AddChanged returns a token, which is the handle RemoveChanged needs later.
    const auto second = catalog.AddChanged([&](auto) {
        calls.push_back(2);
        throw std::runtime_error("handler broke for u-0001");
    });
    catalog.AddChanged([&](auto) { calls.push_back(3); });
    // The handler's exception does not leave Consume; otherwise the test would end here.
    catalog.Consume(Answer(TwoPacks(1)));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    // The exception's message contains a user id, so the expected line has the type name and not
    // the message.
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_changed_handler_failed std::runtime_error"));

    catalog.RemoveChanged(second);
    catalog.Consume(Answer(TwoPacks(2)));
    // Handlers run in the order they were added. The first call reached 1 and 2; with the second
    // handler removed, the next reaches 1 and 3.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 3}));
}

// The last accepted catalogue is kept per account, survives a restart of the game, and never
// stands in for another account's.
TEST_F(StoreCatalogTest, TheCacheIsKeptPerAccount) {
    // A fallback with a product id of its own makes it visible when no cache was found for the
    // account.
    WriteFile(assets_ / "Store/store_fallback.json",
              R"({"iap":[{"productId":"fallback","priceUsd":"1","rewards":{"1":1}}]})");
    const auto prefsFile = assets_ / "prefs.json";
    // Backed by a file here, so that the prefs can be closed and opened again as across a restart.
    engine::Prefs::Open(prefsFile);

    user_ = "u-0001";
    {
        SdkStoreCatalog catalog("app-1", assets_.Path());
        catalog.OnHostReady();
        EXPECT_EQ(catalog.CacheKey(), CacheKeyFor("u-0001"));
        EXPECT_EQ(ProductIds(*catalog.Current()), (std::vector<std::string>{"fallback"}));
        ASSERT_EQ(catalog.Consume(Answer(TwoPacks(7))), Outcome::Accepted);

        // The same catalogue object meets another account: nothing of the first carries over.
        user_ = "u-0002";
        // Changing user_ alone is not enough; the switch takes effect when OnHostReady asks for
        // the account again.
        catalog.OnHostReady();
        EXPECT_EQ(catalog.CacheKey(), CacheKeyFor("u-0002"));
        // The accepted revision has to fall from 7 to 0 here. If it were carried over, revision 2
        // below would be ignored as older, and the second account would never get its catalogue.
        EXPECT_EQ(catalog.AcceptedRevision(), 0);
        EXPECT_EQ(ProductIds(*catalog.Current()), (std::vector<std::string>{"fallback"}));
        // An empty list is cached like any other: after the restart this account sees Empty with
        // revision 2, not the fallback.
        ASSERT_EQ(catalog.Consume(Answer(R"({"revision":2,"iap":[]})")), Outcome::Accepted);
    }
    // The catalogue above is already destroyed, so what the next ones show can come only from the
    // prefs file.
    engine::Prefs::Close();
    engine::Prefs::Open(prefsFile);

    user_ = "u-0001";
    SdkStoreCatalog first("app-1", assets_.Path());
    first.OnHostReady();
    EXPECT_EQ(first.Current()->Status, StoreCatalogStatus::Ready);
    EXPECT_EQ(first.Current()->Revision, 7);
    EXPECT_EQ(ProductIds(*first.Current()), (std::vector<std::string>{"gems_100", "gems_550"}));
    // The cached revision is the accepted one: older and identical answers change nothing.
    EXPECT_EQ(first.Consume(Answer(R"({"revision":6,"iap":[]})")), Outcome::Ignored);
    EXPECT_EQ(first.Consume(Answer(TwoPacks(7))), Outcome::Ignored);
    // Recognising this conflict after a restart needs the cached contents, not just the cached
    // revision number.
    EXPECT_EQ(first.Consume(Answer(TwoPacks(7, "x"))), Outcome::StopRetrying);

    user_ = "u-0002";
    SdkStoreCatalog second("app-1", assets_.Path());
    second.OnHostReady();
    EXPECT_EQ(second.Current()->Status, StoreCatalogStatus::Empty);
    EXPECT_EQ(second.Current()->Revision, 2);

    // Nobody signed in: no cache is read or written.
    user_.clear();
    SdkStoreCatalog nobody("app-1", assets_.Path());
    nobody.OnHostReady();
    EXPECT_FALSE(nobody.CacheKey());
    EXPECT_EQ(ProductIds(*nobody.Current()), (std::vector<std::string>{"fallback"}));
    engine::Prefs::Close();
}

TEST_F(StoreCatalogTest, ADamagedCacheIsDiscardedAndTheFallbackShows) {
    WriteFile(assets_ / "Store/store_fallback.json", R"({"iap":[{"productId":"fallback","rewards":{"1":1}}]})");
    user_ = "u-0001";
    // One bad entry costs the whole cache: in the fifth row the first offer is sound, but the 7
    // after it discards both. Each row pairs the stored text with the code that must be logged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{not json", "store_cache_not_json"},
        {"[]", "store_cache_not_json"},
        {R"({"revision":-3,"iap":[]})", "store_cache_revision_invalid"},
        {R"({"revision":3})", "store_cache_iap_missing"},
        {R"({"revision":3,"iap":[{"productId":"p","rewards":{"1":1}},7]})", "store_cache_offer_invalid"},
        {R"({"revision":3,"iap":[{"productId":"p","priceUsd":1,"rewards":{"1":1}}]})", "store_cache_offer_invalid"},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        log_.Clear();
        engine::Prefs::SetString(CacheKeyFor(user_), text);
        SdkStoreCatalog catalog("app-1", assets_.Path());
        catalog.OnHostReady();
        EXPECT_TRUE(log_.Has("[PellumSDK][host] " + code));
        // The damaged entry is deleted too, so the next start does not stumble over it again.
        EXPECT_FALSE(engine::Prefs::HasKey(CacheKeyFor(user_)));
        EXPECT_EQ(ProductIds(*catalog.Current()), (std::vector<std::string>{"fallback"}));
        // A damaged cache leaves no revision behind.
        EXPECT_EQ(catalog.Consume(Answer(R"({"revision":1,"iap":[]})")), Outcome::Accepted);
    }
}

TEST_F(StoreCatalogTest, TheFallbackShowsOnlyWhenItIsSoundAndNothingElseIs) {
    const auto file = assets_ / "Store/store_fallback.json";
    // Each row pairs the file's text with the expected code; an empty text stands for having no
    // file at all.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "store_fallback_missing"},
        {"{", "store_fallback_not_json"},
        {R"({"revision":0,"iap":[]})", "store_fallback_invalid"},
        {R"({"iap":{}})", "store_fallback_invalid"},
        {R"({"iap":[{"productId":"p","rewards":{"x":1}}]})", "store_fallback_offer_invalid"},
        {R"({"iap":["p"]})", "store_fallback_offer_invalid"},
    };
    for (const auto& [text, code] : refused) {
        SCOPED_TRACE(code + " " + text);
        // Clears away the file of the row before. Removing a file that does not exist is not an
        // error, so the first row passes through here as well.
        std::filesystem::remove(file);
        if (!text.empty()) WriteFile(file, text);
        log_.Clear();
        SdkStoreCatalog catalog("app-1", assets_.Path());
        catalog.OnHostReady();
        EXPECT_TRUE(log_.Has("[PellumSDK][host] " + code));
        EXPECT_EQ(catalog.Current(), StoreCatalogView::Unavailable());
        // The check of the packaged file must object to whatever the game refuses at run time; an
        // empty result means it found nothing wrong.
        EXPECT_FALSE(SdkStoreCatalog::CheckPackagedFallback(assets_.Path()).empty());
    }

    WriteFile(file,
              R"({"iap":[{"productId":"b","rewards":{"1":2},"sortOrder":1},{"productId":"a","rewards":{"1":1}}]})");
    log_.Clear();
    SdkStoreCatalog catalog("app-1", assets_.Path());
    catalog.OnHostReady();
    EXPECT_TRUE(log_.Has("[PellumSDK][host] store_fallback_loaded offers=2"));
    EXPECT_EQ(catalog.Current()->Revision, 0);
    // Ties on the sort key keep the file's order: "a" defaults to its position, 1.
    EXPECT_EQ(ProductIds(*catalog.Current()), (std::vector<std::string>{"b", "a"}));
    // The fallback sets no revision, so the first live catalogue is taken whatever its revision.
    EXPECT_EQ(catalog.Consume(Answer(TwoPacks(0))), Outcome::Accepted);
    EXPECT_EQ(ProductIds(*catalog.Current()), (std::vector<std::string>{"gems_100", "gems_550"}));

    // A cached catalogue comes first; the fallback is not read over it.
    user_ = "u-0001";
    // Deliberately an empty catalogue: even a cached list without offers wins over a fallback that
    // has two.
    engine::Prefs::SetString(CacheKeyFor(user_), R"({"revision":4,"iap":[]})");
    log_.Clear();
    SdkStoreCatalog cached("app-1", assets_.Path());
    cached.OnHostReady();
    EXPECT_EQ(cached.Current()->Status, StoreCatalogStatus::Empty);
    EXPECT_FALSE(log_.Has("[PellumSDK][host] store_fallback_loaded offers=2"));
}

// The packaged file is what a player sees with no network on the first start: it must read
// cleanly and sell only gems.
TEST_F(StoreCatalogTest, ThePackagedFallbackIsSound) {
    // The game's real assets directory, not the temporary one, so editing the shipped fallback can
    // make this test fail.
    const std::filesystem::path packaged = MERGESHIRE_SOURCE_ASSETS;
    EXPECT_EQ(SdkStoreCatalog::CheckPackagedFallback(packaged), "");
    // Loaded the way the game does it, with nobody signed in and therefore no cache in the way.
    SdkStoreCatalog catalog("app-1", packaged);
    catalog.OnHostReady();
    ASSERT_EQ(catalog.Current()->Status, StoreCatalogStatus::Ready);
    // An offer without a price is accepted by the loader and simply has no display text, so the
    // shipped file is held to more than loading requires.
    for (const auto& offer : catalog.Current()->Offers) {
        EXPECT_FALSE(offer.DisplayPrice.empty()) << offer.ProductId;
        EXPECT_GT(offer.RewardAmount, 0) << offer.ProductId;
    }

    // The game would quietly drop an offer with two rewards. The check reports it by its index, so
    // a shipped offer that no player could see does not go unnoticed.
    WriteFile(assets_ / "Store/store_fallback.json", R"({"iap":[{"productId":"p","rewards":{"1":1,"2":1}}]})");
    EXPECT_NE(SdkStoreCatalog::CheckPackagedFallback(assets_.Path()).find("iap[0]: skipped by the game"),
              std::string::npos);
}

}  // namespace
}  // namespace game
