/*
 * Tests how SdkConfig turns the packaged JSON text into settings, first through TryParse alone and
 * then through Load, a routine that makes up to three attempts with growing pauses between them.
 * Most parse cases start from one valid document and change a single member by JSON pointer. The
 * load tests run on the headless clock, so the time they let pass decides which attempt has
 * happened by a given check. Throughout, the credential must stay out of errors and log lines.
 */
#include "game/sdk/sdk_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "game/sdk/sdk_diagnostics.h"
#include "game/sdk/sdk_redact.h"
#include "support/failing_file_system.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

using game::SdkConfig;
using nlohmann::json;

// Holds the fragment s3cret, which some checks search for on its own to catch a credential that
// was cut short.
constexpr const char* kSecret = "s3cret-Value-42";

// Passes the parser's rules with nothing optional set, so a test that alters one member knows what
// caused the outcome.
json ValidConfig() {
    return {
        {"googleWebClientId", "client.local"},
        {"directGameCenter", {{"baseUrl", "https://127.0.0.1:8443"}, {"appId", "app-1"}, {"appSecret", kSecret}}},
    };
}

std::string Without(const char* member) {
    auto doc = ValidConfig();
    doc.erase(member);
    return doc.dump();
}

// Missing parents on the pointer's path are created, so /ui/enabled works although the base
// document has no ui. A null value leaves the member present and set to null, which is not the
// same as Without.
std::string With(const std::string& pointer, const json& value) {
    auto doc = ValidConfig();
    doc[json::json_pointer(pointer)] = value;
    return doc.dump();
}

std::optional<std::string> ParseError(const std::string& text) {
    SdkConfig config;
    std::string error;
    if (SdkConfig::TryParse(text, config, error)) return std::nullopt;
    return error;
}

TEST(SdkConfigParse, EachBrokenRuleGivesItsOwnText) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The address is good, so parsing gets past that rule and stops at the missing appId and
    // appSecret.
    const std::string dgcOnlyUrl = R"({"googleWebClientId":"c","directGameCenter":{"baseUrl":"https://h"}})";
    const Case cases[] = {
        {"[1,2]", "config is not valid JSON: expected a JSON object"},
        {std::string(65, '[') + std::string(65, ']'), "config is not valid JSON: nested deeper than 64 levels at byte 64"},
        {With("/integrationMode", "DIRECT"), "config contains a field forbidden in Direct mode"},
        {With("/gameServer", nullptr), "config contains a field forbidden in Direct mode"},
        // Rule order: the forbidden field wins over a missing client id.
        {[] { auto d = ValidConfig(); d.erase("googleWebClientId"); d["integrationMode"] = 1; return d.dump(); }(),
         "config contains a field forbidden in Direct mode"},
        {Without("googleWebClientId"), "googleWebClientId is missing"},
        {With("/googleWebClientId", "   "), "googleWebClientId is missing"},
        {With("/googleWebClientId", 12), "googleWebClientId is missing"},
        {Without("directGameCenter"), "directGameCenter is missing"},
        {With("/directGameCenter", "https://h"), "directGameCenter is missing"},
        {With("/directGameCenter/baseUrl", "http://127.0.0.1"), "directGameCenter.baseUrl must be an https url"},
        {With("/directGameCenter/baseUrl", "  "), "directGameCenter.baseUrl must be an https url"},
        {With("/directGameCenter/baseUrl", "ftp://https://h"), "directGameCenter.baseUrl must be an https url"},
        {dgcOnlyUrl, "directGameCenter credentials are incomplete"},
        {With("/directGameCenter/appSecret", " "), "directGameCenter credentials are incomplete"},
        {With("/directGameCenter/appId", ""), "directGameCenter credentials are incomplete"},
        // Ids that go into preference keys and log lines keep to their bound.
        {With("/directGameCenter/appId", std::string(257, 'a')),
         "config is not valid JSON: directGameCenter.appId is longer than 256 characters or not printable"},
        {With("/cloudSaveDataKey", "key\nwith a break"),
         "config is not valid JSON: cloudSaveDataKey is longer than 256 characters or not printable"},
        {With("/backend", "http://127.0.0.1:9000"), "backend must be \"embedded\" or an https url"},
        {With("/backend", "https://h; rm -rf /"), "backend must be \"embedded\" or an https url"},
        {With("/backend", true), "backend must be \"embedded\" or an https url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        EXPECT_EQ(ParseError(c.text), c.error);
    }
    EXPECT_EQ(ParseError(With("/directGameCenter/appId", std::string(256, 'a'))), std::nullopt);
    // One byte over the limit. The size message, rather than a syntax error for text that is all
    // spaces, shows that length is checked before parsing.
    EXPECT_EQ(ParseError(std::string(SdkConfig::MaxTextBytes + 1, ' ')),
              "config is not valid JSON: larger than 262144 bytes");
}

// The reader's message names the token it stopped at, which may be the credential itself; the
// caller logs the error text it gets.
TEST(SdkConfigParse, MalformedTextKeepsTheReadersMessageButNotTheCredential) {
    // Each text breaks while the reader is in or beside the credential, so the part of the input
    // that its message quotes could contain it.
    const std::string texts[] = {
        std::string(R"({"directGameCenter":{"appSecret":")") + kSecret,          // no closing quote
        std::string(R"({"directGameCenter":{"appSecret":")") + kSecret + "\x01\"}}",  // a control character
        std::string(R"({"directGameCenter":{"appSecret":)") + kSecret + "}}",         // not a value
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto error = ParseError(text);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->starts_with("config is not valid JSON: [json.exception.parse_error.101]")) << *error;
        EXPECT_EQ(error->find(kSecret), std::string::npos) << *error;
        EXPECT_EQ(error->find("s3cret"), std::string::npos) << *error;
    }
}

TEST(SdkConfigParse, StoredValuesFollowTheirDefaults) {
    struct Case {
        std::string text;
        bool verify, ui, telemetry;
        std::string cloudKey;
    };
    // An absent section and one without enabled are not always alike: telemetry is off when absent
    // but on for an empty object, while ui is on in both cases. The payment mode is compared with
    // its letter case. For cloudSaveDataKey, null takes the default player_data but empty text is
    // kept.
    const Case cases[] = {
        {ValidConfig().dump(), false, true, false, "player_data"},
        {With("/paymentBackendMode", "VERIFY_PURCHASE"), true, true, false, "player_data"},
        {With("/paymentBackendMode", "verify_purchase"), false, true, false, "player_data"},
        {With("/ui", json::object()), false, true, false, "player_data"},
        {With("/ui/enabled", false), false, false, false, "player_data"},
        {With("/ui", false), false, true, false, "player_data"},  // not an object: absent
        {With("/telemetry", json::object()), false, true, true, "player_data"},
        {With("/telemetry/enabled", false), false, true, false, "player_data"},
        {With("/telemetry", true), false, true, false, "player_data"},
        {With("/cloudSaveDataKey", ""), false, true, false, ""},
        {With("/cloudSaveDataKey", nullptr), false, true, false, "player_data"},
        {With("/cloudSaveDataKey", "slot_b"), false, true, false, "slot_b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SdkConfig config;
        std::string error;
        ASSERT_TRUE(SdkConfig::TryParse(c.text, config, error)) << error;
        EXPECT_EQ(config.PaymentModeIsVerifyPurchase(), c.verify);
        EXPECT_EQ(config.UiEnabled(), c.ui);
        EXPECT_EQ(config.TelemetryEnabled(), c.telemetry);
        EXPECT_EQ(config.CloudSaveDataKey(), c.cloudKey);
        EXPECT_EQ(config.RawJson(), c.text);
    }

    // Other letter case in the scheme, fields of the host's own and our backend member.
    const std::string text = " {\"googleWebClientId\":\"c\",\"hostOnly\":[1],\"backend\":\"https://10.0.0.2:8443\","
                             "\"directGameCenter\":{\"baseUrl\":\"HTTPS://Game.Example\",\"appId\":\"a\",\"appSecret\":\"s\"}}\n";
    SdkConfig config;
    std::string error;
    ASSERT_TRUE(SdkConfig::TryParse(text, config, error)) << error;
    // The leading space, the final newline and the extra hostOnly member all survive, so the raw
    // text is kept as received and not written out again from parsed values.
    EXPECT_EQ(config.RawJson(), text);
    // The scheme is matched without regard to letter case, yet the address is stored as written.
    EXPECT_EQ(config.BaseUrl(), "HTTPS://Game.Example");
    EXPECT_EQ(config.AppId(), "a");
    EXPECT_EQ(config.GoogleWebClientId(), "c");
    EXPECT_EQ(config.Backend(), "https://10.0.0.2:8443");
    EXPECT_FALSE(config.UsesEmbeddedBackend());
}

TEST(SdkConfigParse, TheShippedFileReads) {
    const auto file = std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / SdkConfig::RelativePath;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SdkConfig config;
    std::string error;
    ASSERT_TRUE(SdkConfig::TryParse(text, config, error)) << error;
    EXPECT_TRUE(config.BaseUrl().starts_with("https://"));
    EXPECT_FALSE(config.AppId().empty());
    EXPECT_TRUE(config.PaymentModeIsVerifyPurchase());
    EXPECT_TRUE(config.UiEnabled());
    EXPECT_TRUE(config.UsesEmbeddedBackend());
    EXPECT_EQ(SdkConfig::CheckPackagedFile(file), "");
}

TEST(SdkConfigParse, RedactedTextHidesTheCredentialWhereverItStands) {
    auto doc = ValidConfig();
    // A second copy under another name, which masking by member name alone would miss.
    doc["_copy"] = std::string("again: ") + kSecret;
    const auto redacted = SdkConfig::Redacted(doc.dump());
    EXPECT_EQ(redacted.find(kSecret), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("\"appSecret\":\"[redacted]\""), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("\"appId\":\"app-1\""), std::string::npos) << redacted;
    // Text that cannot be parsed has no members to mask, so the whole of it is replaced.
    EXPECT_EQ(SdkConfig::Redacted(std::string("{\"appSecret\":\"") + kSecret), "[redacted]");
}

// Drives Load on the headless clock and records how it ended.
class SdkConfigLoad : public ::testing::Test {
protected:
    // Only the folder is made; until Write is called the file itself is missing.
    void SetUp() override { std::filesystem::create_directories(dir_.Path() / "config"); }
    void TearDown() override { game::SdkRedact::ResetForTests(); }

    std::filesystem::path File() const { return dir_.Path() / SdkConfig::RelativePath; }
    void Write(const std::string& text) { std::ofstream(File(), std::ios::binary | std::ios::trunc) << text; }

    // Both callbacks count into ends_, so a value of 1 shows that the load ended once and one way
    // only. They hold this, so the load must not outlast the fixture. The first attempt runs
    // inside Start, before any frame.
    void Start(std::shared_ptr<engine::FileSystem> files = nullptr) {
        engine::RoutineScheduler::Instance().Start(SdkConfig::Load(
            [this](const SdkConfig& c) {
                ++ends_;
                config_ = c;
            },
            [this](const std::string& e) {
                ++ends_;
                failure_ = e;
            },
            SdkConfig::Source{dir_.Path(), std::move(files)}));
    }
    std::vector<std::string> Warnings() const { return log_.Find(true, 1, "[PellumSDK][host] config_read_failed"); }

    test_support::HeadlessApp app_;
    test_support::LogCapture log_;
    test_support::TempDir dir_;
    int ends_ = 0;
    std::optional<SdkConfig> config_;
    std::optional<std::string> failure_;
};

TEST_F(SdkConfigLoad, TwoFailedReadsThenTheThirdReads) {
    Write(ValidConfig().dump());
    auto files = std::make_shared<test_support::FailingFileSystem>();
    // Reads 1 and 2 fail and read 3 goes through to the file written above.
    files->Inject({.call = test_support::FsCall::Read, .nth = 1, .times = 2});
    Start(files);
    EXPECT_EQ(Warnings(), std::vector<std::string>{
                              "[PellumSDK][host] config_read_failed attempt=1 reason=http=0 EIO: Input/output error"});
    app_.RunSeconds(0.9);  // one second of real time before the second attempt
    EXPECT_EQ(files->Calls(test_support::FsCall::Read), 1);
    app_.RunSeconds(0.2);
    EXPECT_EQ(files->Calls(test_support::FsCall::Read), 2);
    EXPECT_EQ(Warnings().size(), 2u);
    EXPECT_EQ(Warnings().back(), "[PellumSDK][host] config_read_failed attempt=2 reason=http=0 EIO: Input/output error");
    app_.RunSeconds(1.8);  // then two
    EXPECT_EQ(ends_, 0);
    // Total 3.2 seconds: the third attempt is due at about 3.0, after pauses of 1 and 2, and 2.9
    // was still too early.
    app_.RunSeconds(0.3);
    EXPECT_EQ(files->Calls(test_support::FsCall::Read), 3);
    ASSERT_EQ(ends_, 1);
    ASSERT_TRUE(config_);
    EXPECT_EQ(config_->AppId(), "app-1");
    EXPECT_EQ(config_->RawJson(), ValidConfig().dump());
    app_.RunSeconds(5);
    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(Warnings().size(), 2u);

    // Once read, the credential is known to the log's redaction, whoever echoes it later.
    game::SdkDiagnostics::Warn("echo", std::string("secret=") + kSecret);
    EXPECT_TRUE(log_.Has("[PellumSDK][host] echo secret=[redacted]"));
}

// Each attempt reads afresh and fails its own way; the third one's error is what is reported.
TEST_F(SdkConfigLoad, ThreeFailuresReportTheLastErrorOnce) {
    Start();  // no file yet
    EXPECT_EQ(Warnings().back(),
              "[PellumSDK][host] config_read_failed attempt=1 reason=http=0 ENOENT: No such file or directory");
    Write("");
    // Just over the one-second pause, so the new content is in place before the second attempt
    // reads it.
    app_.RunSeconds(1.05);
    EXPECT_EQ(Warnings().back(), "[PellumSDK][host] config_read_failed attempt=2 reason=config file is empty");
    Write(With("/integrationMode", "DIRECT"));
    app_.RunSeconds(2.05);
    ASSERT_EQ(ends_, 1);
    EXPECT_FALSE(config_);
    // The callback gets the full text. In the log, attempt=3 reason= takes 17 characters and the
    // error 48, which makes 65, so its last letter is cut.
    EXPECT_EQ(failure_, "config contains a field forbidden in Direct mode");
    // The detail is cut to the log's 64 characters.
    EXPECT_EQ(Warnings().back(),
              "[PellumSDK][host] config_read_failed attempt=3 reason=config contains a field forbidden in Direct mod");
    app_.RunSeconds(5);
    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(Warnings().size(), 3u);
}

TEST_F(SdkConfigLoad, ThePackagedFolderReadsAtOnce) {
    // Started directly because the helper always reads the temporary folder. No frame is run, so a
    // good first attempt must finish inside this call.
    engine::RoutineScheduler::Instance().Start(SdkConfig::Load(
        [this](const SdkConfig& c) { config_ = c; }, [this](const std::string& e) { failure_ = e; },
        SdkConfig::Source{MERGESHIRE_SOURCE_ASSETS, nullptr}));
    ASSERT_TRUE(config_) << failure_.value_or("");
    EXPECT_TRUE(Warnings().empty());
}

// The loopback server must be reached directly even on a machine with a proxy configured.
// Done before main, while the process has a single thread.
const bool kProxiesCleared = [] {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    return true;
}();

// A packaged folder given as an address (as on a phone) is fetched over HTTP, with the answer's
// code in the error of a failed attempt.
TEST_F(SdkConfigLoad, AnAddressRootIsFetched) {
    // Declared before the server, whose handler refers to it, so that it is destroyed after the
    // server.
    std::atomic<int> answered = 0;
    test::LoopbackHttpServer server;
    server.SetHandler([&answered, body = ValidConfig().dump()](const test::ReceivedRequest&) {
        // The first request fails with 404 and the retry gets the config, which gives the one
        // warning checked below.
        if (++answered == 1) return test::HttpReply{.status = 404, .body = "gone"};
        return test::HttpReply{.body = body};
    });
    engine::RoutineScheduler::Instance().Start(SdkConfig::Load(
        [this](const SdkConfig& c) { config_ = c; }, [this](const std::string& e) { failure_ = e; },
        SdkConfig::Source{server.Url("/pack/"), nullptr}));
    // A socket answers in its own time, so frames are run until either callback fires. The bound
    // of 2000 turns a lost answer into a failed check instead of a hang.
    for (int i = 0; i < 2000 && !config_ && !failure_; ++i) app_.RunFrames(1);
    ASSERT_TRUE(config_) << failure_.value_or("");
    EXPECT_EQ(server.LastTarget(), "/pack/config/pellumsdk_direct_config.json");
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_TRUE(Warnings()[0].starts_with("[PellumSDK][host] config_read_failed attempt=1 reason=http=404")) << Warnings()[0];
}

// Whatever way a load fails, the credential is in no log line and in no error handed on.
TEST_F(SdkConfigLoad, NoLogLineCarriesTheCredential) {
    // The credential sits in an unclosed string, in a refused address and in a forbidden member,
    // each of which an error text might quote.
    const std::string texts[] = {
        std::string(R"({"googleWebClientId":"c","directGameCenter":{"appId":"a","appSecret":")") + kSecret,
        With("/directGameCenter/baseUrl", std::string("http://") + kSecret),
        With("/integrationMode", kSecret),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Without this the warnings of earlier texts would add to the count of three.
        log_.Clear();
        failure_.reset();
        Write(text);
        Start();
        // Covers the pauses of 1 and 2 seconds, so all three attempts are over.
        app_.RunSeconds(3.5);
        ASSERT_TRUE(failure_);
        EXPECT_EQ(failure_->find(kSecret), std::string::npos) << *failure_;
        EXPECT_EQ(Warnings().size(), 3u);
        // Searches for the start of the value, because the 64-character cut could leave only part
        // of it in a line.
        for (const auto& line : log_.Lines()) EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
    }
}

}  // namespace
