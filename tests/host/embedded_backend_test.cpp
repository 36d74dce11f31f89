// The desktop host against the real backend of server/, run inside the test on loopback with
// its own database and certificate in a temp folder.
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

#include "game/sdk/sdk_diagnostics.h"
#include "host/desktop_host.h"
#include "host/embedded_backend_runner.h"
#include "host/host_recorders.h"
#include "host/https_backend.h"
#include "server/request_signing.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace host_test {
namespace {

using host::DesktopHost;
using host::HostOptions;
using nlohmann::json;

// Holds one data folder and one provider for a whole test, while Make may run more than once. A
// second Make therefore starts a new host over the files the previous one left, which is how the
// returning-device half of the test works.
class EmbeddedHostTest : public ::testing::Test {
protected:
    // Builds a host, attaches the listener and provider before initialize so that no early event
    // is missed, then blocks until OnInitResult arrives. It returns void because ASSERT_EQ needs
    // that.
    void Make() {
        // A fresh listener per host, so traces and counts taken after a second Make contain
        // nothing from the first run.
        listener = std::make_shared<RecordingListener>();
        HostOptions options;
        options.dataDir = dir.Path();
        // Replaced with a no-op so that an exit requested by the host cannot end the test process.
        options.exitProcess = [](int) {};
        host = std::make_unique<DesktopHost>(std::move(options));
        host->attachVantor(listener);
        host->setSnapshotProvider(provider);
        const auto started = std::chrono::steady_clock::now();
        host->initialize(nullptr, ValidConfig());
        const json init = listener->WaitFor("OnInitResult");
        std::cout << "initialize to a listening embedded backend: "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                         .count()
                  << " ms\n";
        // Compares the whole object, so an additional field in the result fails as well as a wrong
        // value.
        ASSERT_EQ(init, (json{{"ok", true}, {"errorCode", ""}}));
    }

    // Members are destroyed in reverse order of declaration, so the host goes before the folder
    // its files live in. Keep dir first.
    test_support::TempDir dir{"host-embedded"};
    std::shared_ptr<RecordingListener> listener;
    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    std::unique_ptr<DesktopHost> host;
};

TEST_F(EmbeddedHostTest, NewDeviceThenReturningDeviceAgainstTheRealBackend) {
    // Created before the first Make, so the log check at the end covers both host runs.
    test_support::LogCapture logs;
    Make();
    EXPECT_TRUE(std::filesystem::exists(dir / "backend/backend.sqlite"));
    host->bootstrap();
    // Each wait holds the test until the flow has stopped for the player; the matching answer,
    // AcceptTerms or NewPlayer, is given only then.
    listener->WaitFor("TermsRequired");
    host->AcceptTerms();
    listener->WaitForTrace("stage:waiting_interactive_login");
    host->NewPlayer();
    listener->WaitForTrace("stage:ready");
    listener->WaitForTrace("cloud:IDLE");
    // The exact sequence for a new device: an event added, dropped or moved fails the comparison,
    // including the two RecoveryStateChanged in a row and cloud:LOADING coming ahead of
    // stage:cloud_syncing.
    const std::vector<std::string> newDevice{"OnInitResult",
                                             "stage:config_validating",
                                             "stage:legal_fetching",
                                             "TermsRequired",
                                             "stage:waiting_terms_acceptance",
                                             "stage:terms_gate",
                                             "stage:authenticating",
                                             "stage:waiting_interactive_login",
                                             "LoginStateChanged",
                                             "stage:billing_initializing",
                                             "stage:order_recovering",
                                             "RecoveryStateChanged",
                                             "RecoveryStateChanged",
                                             "cloud:LOADING",
                                             "stage:cloud_syncing",
                                             "cloud:IDLE",
                                             "BootstrapReady",
                                             "stage:ready"};
    EXPECT_EQ(listener->Trace(), newDevice);
    const std::string user = host->getUserId().value_or("");
    // The id for the first account in a new database. The log check below searches for the same
    // literal, so the two must change together.
    EXPECT_EQ(user, "u-0001");

    // Commerce and cloud over the wire.
    ASSERT_TRUE(host->startConsumablePurchase("gems_100", std::string(32, 'a')));
    const json verified = listener->WaitFor("PurchaseVerified");
    EXPECT_EQ(verified.value("clientPurchaseId", ""), std::string(32, 'a'));
    // Finishes the purchase with the key delivered in the event. The second run relies on this
    // when it expects no further PurchaseVerified.
    host->finishPurchase(verified.value("transactionKey", ""), true);
    listener->WaitFor("PurchaseFinished");
    host->redeemCode("OK50");
    const json redeemed = listener->WaitFor("RedeemResult");
    EXPECT_EQ(redeemed["ok"], true) << redeemed.dump();
    // rewardJson is a string that holds JSON, so this compares text: spacing matters too.
    EXPECT_EQ(redeemed.value("rewardJson", ""), R"({"1":50})");
    provider->SetLocal(R"({"level":7})");
    host->saveCloudNow("test");
    // Waits for the second cloud:IDLE. Bootstrap already recorded one, so waiting for a single
    // occurrence would return before the save had finished.
    listener->WaitForTrace("cloud:IDLE", 2);
    auto catalog = std::make_shared<RecordingCatalog>();
    host->requestStoreCatalog("r1", catalog);
    const json answer = json::parse(catalog->WaitForAnswer().second);
    EXPECT_EQ(answer.value("httpStatus", 0), 200) << answer.dump();
    EXPECT_FALSE(answer["data"]["iap"].empty());

    // Shut down explicitly first: Make constructs the new host before the assignment destroys the
    // old one, so otherwise the two would overlap on the same folder.
    host->onHostDestroy();
    Make();
    // Neither AcceptTerms nor NewPlayer is called this time, so reaching stage:ready shows that
    // the stored state is enough to sign in.
    host->bootstrap();
    listener->WaitForTrace("stage:ready");
    const auto trace = listener->Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "stage:silent_signing_in"), trace.end());
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "TermsRequired"), trace.end());
    EXPECT_EQ(host->getUserId(), user);
    EXPECT_EQ(listener->Count("PurchaseVerified"), 0);  // finished: not delivered again
    EXPECT_EQ(host->getCachedRemoteSnapshot(), R"({"level":7})");

    // Ids and keys never reach a log line.
    const std::string key = json::parse(std::ifstream(dir / "host/session.json")).value("accountKey", "");
    // An empty string is found at position 0 of any text, so a missing accountKey would make every
    // log line below look like a leak.
    ASSERT_FALSE(key.empty());
    for (const auto& line : logs.Lines()) {
        EXPECT_EQ(line.text.find(key), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("u-0001"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("test-secret"), std::string::npos) << line.text;
    }
}

// Drives HttpsBackend directly, without a DesktopHost. Each test gets its own running backend, and
// client and server share the app id and signing key.
class HttpsBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        runner = host::EmbeddedBackendRunner::MakeDefault();
        started = runner->Start(dir / "backend", "mergeshire-test", key);
        // A fatal failure here skips the test body, but TearDown still runs, so runner must
        // already be set.
        ASSERT_TRUE(started.ok) << started.error;
    }
    void TearDown() override { runner->Stop(); }

    std::shared_ptr<host::HttpsBackend> Client(const std::string& caFile, int port = 0) {
        return std::make_shared<host::HttpsBackend>("https://127.0.0.1:" + std::to_string(port ? port : started.port),
                                                    caFile, "mergeshire-test", key,
                                                    std::make_shared<engine::SystemClock>());
    }

    test_support::TempDir dir{"host-https"};
    const std::string key = server::DeriveSigningKey("test-secret");
    std::unique_ptr<host::EmbeddedBackendRunner> runner;
    host::EmbeddedBackendStart started;
};

TEST_F(HttpsBackendTest, ADeadSessionIsRenewedOnceWithTheAccountKey) {
    auto client = Client(started.certPath.string());
    const auto legal = client->GetLegal();
    ASSERT_TRUE(legal.ok) << legal.errorCode;
    // Account creation takes the terms version that the legal call just returned, hence the order.
    const auto account = client->CreateAccount(legal.body.value("termsVersion", ""));
    ASSERT_TRUE(account.ok) << account.errorCode;
    client->SetSession({account.body.value("userId", ""), account.body.value("accountKey", ""),
                        account.body.value("sessionToken", "")});
    std::string renewed;
    client->SetOnSessionRenewed([&](const host::BackendSession& s) { renewed = s.sessionToken; });
    ASSERT_TRUE(client->SignOut().ok);  // the server forgets the token; the client still holds it
    // The call goes out with the forgotten token and still succeeds, because the client obtains a
    // new one with the account key. The callback and the stored session must then agree on that
    // token.
    const auto snapshot = client->GetSnapshot();
    EXPECT_TRUE(snapshot.ok) << snapshot.errorCode;
    EXPECT_FALSE(renewed.empty());
    EXPECT_EQ(client->Session().sessionToken, renewed);

    // A wrong key gives up after the one attempt, with the server's answer.
    client->SetSession({account.body.value("userId", ""), std::string(64, '0'), "dead-token"});
    const auto refused = client->GetSnapshot();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.errorCode, "SESSION_INVALID");
}

TEST_F(HttpsBackendTest, AnotherCertificateOrNoServerIsANetworkError) {
    test_support::LogCapture logs;
    // A second backend's certificate is not the one this server shows.
    auto other = host::EmbeddedBackendRunner::MakeDefault();
    const auto second = other->Start(dir / "other", "mergeshire-test", key);
    ASSERT_TRUE(second.ok) << second.error;
    // Dials the fixture's server while accepting only the second backend's certificate.
    const auto wrongCert = Client(second.certPath.string())->GetLegal();
    EXPECT_FALSE(wrongCert.ok);
    EXPECT_EQ(wrongCert.errorCode, "NETWORK_ERROR");
    // Both failures in this test return NETWORK_ERROR, so the log line is what identifies the
    // certificate as the cause.
    EXPECT_FALSE(logs.PlatformErrors("[host] backend refused: its certificate").empty());

    const int port = second.port;
    other->Stop();
    // Uses the fixture's own certificate against a port whose server has just stopped, leaving the
    // missing listener as the reason for the failure.
    const auto gone = Client(started.certPath.string(), port)->GetLegal();
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.errorCode, "NETWORK_ERROR");

    // Signed with another key: the server's own refusal comes through.
    auto wrongKey = std::make_shared<host::HttpsBackend>("https://127.0.0.1:" + std::to_string(started.port),
                                                         started.certPath.string(), "mergeshire-test",
                                                         server::DeriveSigningKey("other"),
                                                         std::make_shared<engine::SystemClock>());
    const auto unsigned_ = wrongKey->CreateAccount("x");
    EXPECT_EQ(unsigned_.httpStatus, 401);
    EXPECT_EQ(unsigned_.errorCode, "SIGNATURE_INVALID");
}

TEST(HttpsBackendLogTest, TransactionKeysInARouteAreLoggedAsHashes) {
    const std::string key = "tx-" + std::string(32, 'a');
    // Computed with Hash8 rather than written out, so the test fixes where the hash appears and
    // not its digits.
    const std::string hash = game::SdkDiagnostics::Hash8(key);
    struct Case {
        std::string method, path, logged;
    };
    // "open" sits where a key would and must stay readable, while a real key is replaced both
    // before "/finish" and at the end of the path.
    for (const auto& c : {Case{"GET", "/v1/legal", "GET /v1/legal"},
                          Case{"GET", "/v1/purchases/open", "GET /v1/purchases/open"},
                          Case{"POST", "/v1/purchases", "POST /v1/purchases"},
                          Case{"POST", "/v1/purchases/" + key + "/finish", "POST /v1/purchases/" + hash + "/finish"},
                          Case{"POST", "/v1/purchases/" + key, "POST /v1/purchases/" + hash}}) {
        EXPECT_EQ(host::HttpsBackend::LoggedRoute(c.method, c.path), c.logged);
    }
}

}  // namespace
}  // namespace host_test
