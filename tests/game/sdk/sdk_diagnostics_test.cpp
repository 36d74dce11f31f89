/*
 * Checks the SDK's log line formatting, redaction, event tracking, user id lookup, payload limits
 * and service registry. These are reached through static calls and static hooks, so state set by
 * one test would be visible to the next, and the fixture resets the services around every test.
 * Calls that log write into the fixture's capture, which the test then reads back by level, prefix
 * or whole text. The later tests first read the standby services, then register the fakes defined
 * here, whose answers differ from the standbys' so that a swap can be seen.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "game/sdk/sdk_copy.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_payload_limits.h"
#include "game/sdk/sdk_redact.h"
#include "game/sdk/sdk_services.h"
#include "support/log_capture.h"

namespace game {
namespace {

class SdkDiagnosticsTest : public ::testing::Test {
protected:
    // Resetting before the test as well as after it keeps a registration left by another suite in
    // the same process from leaking in.
    void SetUp() override { ResetSdkServicesForTests(); }
    void TearDown() override { ResetSdkServicesForTests(); }
    // A member is built before SetUp and destroyed after TearDown, so the capture is alive during
    // both resets.
    test_support::LogCapture log;
};

// Nested arrays `depth` levels deep around one number.
std::string Nested(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// A JSON object {"k":"xx...x"} of exactly `bytes` bytes.
std::string ObjectOfSize(size_t bytes) {
    // The frame is 8 bytes, so ObjectOfSize(10) holds two x's. Sizes below 8 must not be passed:
    // the unsigned subtraction would wrap and the string constructor would throw.
    const std::string frame = R"({"k":""})";
    return R"({"k":")" + std::string(bytes - frame.size(), 'x') + R"("})";
}

// Both functions hash the same bytes: Hash8 gives the first eight hex digits of the 64 that
// AccountId gives. Empty input is the exception, where Hash8 answers "none" and AccountId stays
// empty, so a missing user does not get the digest of an empty string.
TEST_F(SdkDiagnosticsTest, HashesAreSha256OfTheUtf8Bytes) {
    struct Case {
        std::string in, hash8, account;
    };
    const std::vector<Case> cases = {
        {"", "none", ""},
        {"abc", "ba7816bf", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"u-0001", "2a4cb0f0", "2a4cb0f0f971a2cf3ac76e456185d6033e298b6ffe745e275f9bfcb070b424f3"},
        {"兑换码", "abbb6156", "abbb6156a43e93914e90064e791419e94b24b485200361ce9bfefa6b582f4ed2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SdkDiagnostics::Hash8(c.in), c.hash8) << c.in;
        EXPECT_EQ(SdkDiagnostics::AccountId(c.in), c.account) << c.in;
    }
}

// Carriage returns and newlines each turn into one space, which is why "two\r\nlines" keeps two
// spaces in the middle. The limit counts characters and not bytes: 63 c's plus é are 65 bytes in
// UTF-8 and are kept whole, while the "!" after them is dropped as the 65th character.
TEST_F(SdkDiagnosticsTest, ClassifyMakesOneTrimmedLineOfAtMost64Characters) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", "empty"},
        {"plain", "plain"},
        {"  padded\t", "padded"},
        {"two\r\nlines\n", "two  lines"},
        {std::string(100, 'a'), std::string(64, 'a')},
        {"\n" + std::string(70, 'b'), std::string(64, 'b')},  // trimmed before the cut
        {std::string(63, 'c') + "é!", std::string(63, 'c') + "é"},  // a character is not split
    };
    for (const auto& c : cases) EXPECT_EQ(SdkDiagnostics::Classify(c.in), c.out) << c.in;
}

// Info, Warn and Error are captured as levels 0, 1 and 2. Without a detail the line ends right
// after the code, with no trailing space. The newline inside the error detail becomes a space, so
// one call stays one captured line.
TEST_F(SdkDiagnosticsTest, LinesCarryTheCodeAndTheClassifiedDetailAtTheirLevel) {
    SdkDiagnostics::Info("boot_started");
    SdkDiagnostics::Warn("sdk_user_id_failed", std::string(100, 'x'));
    SdkDiagnostics::Error("cloud_ownership_unresolved", "line one\nline two");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].text, "[PellumSDK][host] boot_started");
    EXPECT_EQ(lines[1].level, 1);
    EXPECT_EQ(lines[1].text, "[PellumSDK][host] sdk_user_id_failed " + std::string(64, 'x'));
    EXPECT_EQ(lines[2].level, 2);
    EXPECT_EQ(lines[2].text, "[PellumSDK][host] cloud_ownership_unresolved line one line two");
    for (const auto& l : lines) EXPECT_TRUE(l.platform);
}

TEST_F(SdkDiagnosticsTest, TheWholeLineIsCutTo2048Characters) {
    const std::string longCode(3000, 'c');
    EXPECT_EQ(SdkDiagnostics::FormatLine(longCode, "detail").size(), SdkDiagnostics::MaxMessageLength);
    // The code fills exactly what the prefix leaves of 2048, so this line sits on the limit and
    // must come back uncut.
    const std::string fits(2048 - SdkDiagnostics::LinePrefix.size(), 'c');
    EXPECT_EQ(SdkDiagnostics::FormatLine(fits, ""), std::string(SdkDiagnostics::LinePrefix) + fits);
}

TEST_F(SdkDiagnosticsTest, RedactionHidesTheCredentialIdsAndPaths) {
    // The credential is held by SdkRedact itself, so the Redact calls below and the Warn at the
    // end pick it up without being passed it.
    SdkRedact::SetCredential("s3cr3t-Value");
    const std::string account = SdkDiagnostics::AccountId("u-0001");
    struct Case {
        std::string in, out;
    };
    // An id is recognised by being exactly 64 hex digits: runs of 63 and 65 stay although a and f
    // are hex digits too. Its replacement afca4972 is not the id's own beginning, 2a4cb0f0. Paths
    // shrink to their file name with either kind of slash, and quotes around them survive. In the
    // quarantine path the id disappears along with the directories, and a web address is not taken
    // for a path.
    const std::vector<Case> cases = {
        {"auth failed with s3cr3t-Value twice: s3cr3t-Value", "auth failed with [redacted] twice: [redacted]"},
        {"owner=" + account + " mismatch", "owner=afca4972 mismatch"},
        {"short ab12 and 63 " + std::string(63, 'a') + " stay", "short ab12 and 63 " + std::string(63, 'a') + " stay"},
        {"65 " + std::string(65, 'f'), "65 " + std::string(65, 'f')},
        {"open /home/player/.local/share/mergeshire/save.json failed", "open save.json failed"},
        {"file='C:\\Users\\player\\save.json'", "file='save.json'"},
        {"moved to ../quarantine/" + account + "/save.json", "moved to save.json"},
        {"https://example.test/api/x kept", "https://example.test/api/x kept"},
    };
    for (const auto& c : cases) EXPECT_EQ(SdkRedact::Redact(c.in), c.out) << c.in;

    // The log line takes the redacted detail; the caller's own text is not touched.
    SdkDiagnostics::Warn("config_rejected", "appSecret s3cr3t-Value");
    EXPECT_TRUE(log.Has("[PellumSDK][host] config_rejected appSecret [redacted]"));
}

TEST_F(SdkDiagnosticsTest, TrackSendsCompactPairsAndDropsWhatIsNotAPair) {
    std::vector<std::pair<std::string, std::string>> sent;
    // The sink holds a reference to the local vector, so it must not be called after this test has
    // returned.
    SdkDiagnostics::TrackSink = [&](const std::string& n, const std::string& j) { sent.emplace_back(n, j); };

    // The list is read two entries at a time as key and value. The pair 7, "skipped" goes because
    // its key is not a string, the next because its key is empty, and "trailing" because no value
    // follows it; reading stays in step, so "long" is still found as a key. Its 80 z's are cut to
    // 64. The monostate is written as an empty string, and 0.1f as 0.1 and not as its longer
    // double expansion.
    SdkDiagnostics::Track("host_cloud_save_requested",
                          {std::string("reason"), std::string("zone_completed"), std::string("ok"), true,
                           std::string("n"), int32_t{3}, std::string("big"), int64_t{5000000000}, std::string("f"),
                           0.1f, std::string("none"), std::monostate{}, int32_t{7}, std::string("skipped"),
                           std::string(""), std::string("skipped too"), std::string("long"), std::string(80, 'z'),
                           std::string("trailing")});
    // An event without a name and an event without pairs are both dropped before the sink, which
    // leaves one entry in total.
    SdkDiagnostics::Track("", {std::string("a"), true});
    SdkDiagnostics::Track("empty", {});

    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "host_cloud_save_requested");
    EXPECT_EQ(sent[0].second, R"({"reason":"zone_completed","ok":true,"n":3,"big":5000000000,"f":0.1,"none":"","long":")" +
                                  std::string(64, 'z') + R"("})");
}

// The resolver is asked first. The fallback answers when no resolver is set, when it returns an
// empty string and when it throws, so a caller gets an id or an empty string and no exception.
TEST_F(SdkDiagnosticsTest, CurrentUserIdPrefersTheResolverAndSurvivesItsFailure) {
    EXPECT_EQ(SdkDiagnostics::CurrentUserId(), "");
    SdkDiagnostics::HostUserIdFallback = [] { return std::string("u-0002"); };
    EXPECT_EQ(SdkDiagnostics::CurrentUserId(), "u-0002");
    SdkDiagnostics::UserIdResolver = [] { return std::string("u-0001"); };
    EXPECT_EQ(SdkDiagnostics::CurrentAccountId(), SdkDiagnostics::AccountId("u-0001"));
    SdkDiagnostics::UserIdResolver = [] { return std::string(); };
    EXPECT_EQ(SdkDiagnostics::CurrentUserId(), "u-0002");
    // The return type has to be spelled out: a body that only throws would be deduced as returning
    // void and would not fit the hook.
    SdkDiagnostics::UserIdResolver = []() -> std::string { throw std::runtime_error("user u-0001 gone"); };
    EXPECT_EQ(SdkDiagnostics::CurrentUserId(), "u-0002");
    // Logged by the exception's type: its message carries the id.
    EXPECT_EQ(log.Count("[PellumSDK][host] user_id_resolver_failed std::runtime_error"), 1);
    // Only the throw is logged. The resolver's empty answer before it fell back silently, or there
    // would be two lines.
    EXPECT_EQ(log.Lines().size(), 1u);
}

// Each limit is tried at its last accepted value and one step beyond. An event may have 262144
// bytes and a snapshot 16777216, so the same text of 262145 bytes fails as an event and parses as
// a snapshot.
TEST_F(SdkDiagnosticsTest, PayloadsAreRefusedJustPastEachBound) {
    using Kind = SdkPayloadLimits::Kind;
    const std::string key256(256, 'k');
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
        const char* error;  // "" when it parses
    };
    // The long key sits inside a nested object, so checking only the top level would miss it. The
    // control character and the newline are JSON escapes in raw strings, so they exist only once
    // the text is decoded; a scan of the raw bytes would not find them. Ids are limited by their
    // value, also at 256 characters.
    const std::vector<Case> cases = {
        {"event at 256 KiB", ObjectOfSize(256 * 1024), Kind::Event, ""},
        {"event past 256 KiB", ObjectOfSize(256 * 1024 + 1), Kind::Event, "too_large"},
        {"snapshot past 256 KiB", ObjectOfSize(256 * 1024 + 1), Kind::Snapshot, ""},
        {"snapshot at 16 MiB", ObjectOfSize(16 * 1024 * 1024), Kind::Snapshot, ""},
        {"snapshot past 16 MiB", ObjectOfSize(16 * 1024 * 1024 + 1), Kind::Snapshot, "too_large"},
        {"64 levels", Nested(64), Kind::Event, ""},
        {"65 levels", Nested(65), Kind::Snapshot, "too_deep"},
        {"key of 256", "{\"" + key256 + "\":1}", Kind::Event, ""},
        {"key of 257", "{\"a\":{\"" + key256 + "k\":1}}", Kind::Snapshot, "bad_key"},
        {"key with a control", R"({"a\u0001":1})", Kind::Event, "bad_key"},
        {"empty key", R"({"":1})", Kind::Event, "bad_key"},
        {"id of 256", "{\"userId\":\"" + key256 + "\"}", Kind::Event, ""},
        {"id of 257", "{\"transactionKey\":\"" + key256 + "k\"}", Kind::Event, "bad_id"},
        {"id with a newline", R"({"clientPurchaseId":"a\nb"})", Kind::Event, "bad_id"},
        {"not json", "not json u-0001", Kind::Event, "not_json"},
        {"empty", "", Kind::Event, "not_json"},
    };
    for (const auto& c : cases) {
        // Clearing per row matters because exactly one warning is expected below; the one from the
        // previous refused row would otherwise be counted too.
        log.Clear();
        nlohmann::ordered_json doc;
        std::string error;
        const bool ok = SdkPayloadLimits::Parse(c.text, c.kind, doc, error);
        // Success and the error text must agree: a parsed payload leaves error empty, a refused
        // one sets the same reason that the log line carries.
        EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        const auto warnings = log.Find(true, 1, "[PellumSDK][host] sdk_payload_unparsable ");
        if (ok) {
            EXPECT_TRUE(warnings.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        // Refused by hash and size only: nothing of the content reaches the line.
        EXPECT_EQ(warnings[0], std::string("[PellumSDK][host] sdk_payload_unparsable ") +
                                   (c.kind == Kind::Event ? "event" : "snapshot") +
                                   " hash=" + SdkDiagnostics::Hash8(c.text) + " bytes=" + std::to_string(c.text.size()) +
                                   " reason=" + c.error)
            << c.name;
        // The "not json" row is the one that contains this id, so it is there that the check would
        // catch leaked content.
        EXPECT_EQ(warnings[0].find("u-0001"), std::string::npos) << c.name;
    }
}

// --- services ---

struct FakeReadiness : ISdkReadiness {
    SdkHostState State() const override { return SdkHostState::Ready; }
    bool IsReady() const override { return true; }
    bool CanPayments() const override { return true; }
    std::string UserId() const override { return "u-0001"; }
    engine::Subscription AddStateChanged(std::function<void(SdkHostState)>) override { return {1}; }
    void RemoveStateChanged(engine::Subscription) override {}
};
// Current returns null here, unlike the standby, which returns a view that can be read. A test
// that registers this fake must not dereference the result.
struct FakeStore : IStoreCatalog {
    std::shared_ptr<const StoreCatalogView> Current() const override { return nullptr; }
    engine::Subscription AddChanged(std::function<void(std::shared_ptr<const StoreCatalogView>)>) override { return {}; }
    void RemoveChanged(engine::Subscription) override {}
    void NotifyOpened() override {}
    void NotifyClosed() override {}
    void NotifyForegroundResumed() override {}
};
// Always busy, the opposite of the standby, which reports idle and refuses with NotReady.
struct FakePurchases : IPurchaseEntry {
    bool IsBusy() const override { return true; }
    engine::Subscription AddBusyChanged(std::function<void(bool)>) override { return {}; }
    void RemoveBusyChanged(engine::Subscription) override {}
    PurchaseRequestResult TryPurchase(const StoreIapOffer*, std::string_view) override { return PurchaseRequestResult::Busy; }
};
// Submitting, able to submit and Accepted are the counterparts of the standby's Idle, unable and
// RejectedNotReady. Both outcome callbacks are dropped, so an accepted code is not followed by a
// result.
struct FakeRedeem : IRedeemEntry {
    RedeemState State() const override { return RedeemState::Submitting; }
    bool CanSubmit() const override { return true; }
    engine::Subscription AddStateChanged(std::function<void(RedeemState)>) override { return {}; }
    void RemoveStateChanged(engine::Subscription) override {}
    engine::Subscription AddFinished(std::function<void(const RedeemOutcome&)>) override { return {}; }
    void RemoveFinished(engine::Subscription) override {}
    engine::Subscription AddLateResolved(std::function<void(const RedeemOutcome&)>) override { return {}; }
    void RemoveLateResolved(engine::Subscription) override {}
    RedeemRequestResult Submit(const std::string&) override { return RedeemRequestResult::Accepted; }
};

// Before registration the accessors still return usable objects, so callers need no null check;
// those objects report nothing ready and refuse work through ordinary result values.
TEST_F(SdkDiagnosticsTest, StandbysAnswerAsAHostThatIsNotThere) {
    std::vector<std::pair<std::string, float>> tips;
    SdkServices::TipDisplay = [&](const std::string& m, float s) { tips.emplace_back(m, s); };

    EXPECT_FALSE(SdkServices::IsRegistered());
    EXPECT_EQ(SdkServices::Readiness().State(), SdkHostState::NotStarted);
    EXPECT_FALSE(SdkServices::Readiness().IsReady());
    EXPECT_FALSE(SdkServices::Readiness().CanPayments());
    EXPECT_EQ(SdkServices::Readiness().UserId(), "");
    EXPECT_FALSE(SdkServices::Readiness().AddStateChanged([](SdkHostState) {}));
    // This compares pointers, so the standby must hand out the one shared unavailable view and not
    // build an equal copy.
    EXPECT_EQ(SdkServices::Store().Current(), StoreCatalogView::Unavailable());
    EXPECT_EQ(SdkServices::Store().Current()->Status, StoreCatalogStatus::Unavailable);
    EXPECT_FALSE(SdkServices::Store().Current()->HasOffers());
    EXPECT_FALSE(SdkServices::Purchases().IsBusy());
    // The offer is filled in so that the refusal below cannot be put down to a missing product or
    // amount.
    StoreIapOffer offer{.ProductId = "gems_100", .RewardItemId = 1, .RewardAmount = 100};
    EXPECT_EQ(SdkServices::Purchases().TryPurchase(&offer), PurchaseRequestResult::NotReady);
    EXPECT_EQ(SdkServices::Redeem().State(), RedeemState::Idle);
    EXPECT_FALSE(SdkServices::Redeem().CanSubmit());
    EXPECT_EQ(SdkServices::Redeem().Submit("OK50"), RedeemRequestResult::RejectedNotReady);

    // An empty message does not reach the display, so the canceled tip is the only entry. It
    // arrives with 2.5 because the caller gave no duration.
    SdkServices::Tips().Show("");
    SdkServices::Tips().Show(std::string(SdkCopy::PaymentCanceled));
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].first, "Payment canceled");
    EXPECT_FLOAT_EQ(tips[0].second, 2.5f);
}

TEST_F(SdkDiagnosticsTest, RegisterReplacesTheStandbysOnceAndKeepsTheTipSink) {
    int raised = 0;
    SdkServices::Registered.Subscribe([&] { ++raised; });
    // The address is taken before registering, so it can be compared afterwards to show that a
    // null tip sink leaves the existing one in place.
    ISdkTipSink* standbyTips = &SdkServices::Tips();

    // Only the store is null. The readiness service comes before it and is valid, so storing
    // arguments while checking them would leave readiness replaced after the throw.
    EXPECT_THROW(SdkServices::Register(std::make_shared<FakeReadiness>(), nullptr, std::make_shared<FakePurchases>(),
                                       std::make_shared<FakeRedeem>(), nullptr),
                 std::invalid_argument);
    EXPECT_FALSE(SdkServices::IsRegistered());
    EXPECT_EQ(SdkServices::Readiness().State(), SdkHostState::NotStarted);  // nothing half-registered

    SdkServices::Register(std::make_shared<FakeReadiness>(), std::make_shared<FakeStore>(),
                          std::make_shared<FakePurchases>(), std::make_shared<FakeRedeem>(), nullptr);
    EXPECT_TRUE(SdkServices::IsRegistered());
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(SdkServices::Readiness().IsReady());
    EXPECT_EQ(&SdkServices::Tips(), standbyTips);

    // A second registration is not an error: it logs one line, leaves the first services in place
    // and does not raise Registered again, so raised stays at 1.
    SdkServices::Register(std::make_shared<FakeReadiness>(), std::make_shared<FakeStore>(),
                          std::make_shared<FakePurchases>(), std::make_shared<FakeRedeem>(), nullptr);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(log.Count("[SdkServices] Register called twice; the first registration wins."), 1);
}

TEST_F(SdkDiagnosticsTest, RegisterNamesTheMissingService) {
    auto r = std::make_shared<FakeReadiness>();
    auto s = std::make_shared<FakeStore>();
    auto p = std::make_shared<FakePurchases>();
    auto d = std::make_shared<FakeRedeem>();
    // Returns the text of an invalid_argument, or "no error" when the call succeeds. Other
    // exception types pass through and fail the test.
    auto message = [](auto call) {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // One argument is null per call, so the name can come from that argument alone. As each call
    // throws before registering, the next one is checked afresh and is not turned away as a
    // repeat. The tip sink is null throughout and is not reported, because it is optional.
    EXPECT_EQ(message([&] { SdkServices::Register(nullptr, s, p, d, nullptr); }), "readinessImpl");
    EXPECT_EQ(message([&] { SdkServices::Register(r, nullptr, p, d, nullptr); }), "storeImpl");
    EXPECT_EQ(message([&] { SdkServices::Register(r, s, nullptr, d, nullptr); }), "purchasesImpl");
    EXPECT_EQ(message([&] { SdkServices::Register(r, s, p, nullptr, nullptr); }), "redeemImpl");
}

}  // namespace
}  // namespace game
