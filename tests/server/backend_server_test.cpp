/*
 * Runs a real backend over HTTPS on loopback and checks what it answers, with the whole suite set
 * up once for SQLite and once for PostgreSQL. A case usually makes its players with NewPlayer,
 * sends signed requests through the fixture's client and compares status, error code and body
 * fields; some also ask storage_ directly what a request left behind. Time stands still until a
 * case adds to now_, which the server's clock and the request timestamps both read, so expiry
 * needs no waiting. Cases that need their own headers or several threads build clients and
 * requests themselves.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "backend_fixture.h"
#include "server/store_catalog.h"
#include "support/log_capture.h"

using nlohmann::json;
namespace Route = server::api::Route;
using namespace server_test;

namespace {

// The version the server announces under Legal. Sign-ups and sign-ins that name it pass, while a
// made-up one such as 1999-01 is a BAD_REQUEST.
const std::string kTerms = server::BackendSeed::TermsVersion;

// Every case on both storages.
class BackendServerTest : public BackendFixture, public ::testing::WithParamInterface<StorageKind> {
protected:
    // SetUp asks Kind() before it opens the database, so this override is what steers the whole
    // fixture to the storage of the current parameter. GetParam works only while a parameterised
    // test is running, which is the case in SetUp.
    StorageKind Kind() const override { return GetParam(); }
};
// Without an instantiation the TEST_P bodies below would have no parameter to run with.
// StorageName turns the parameter into the last part of the test's name, so a failure shows which
// storage it came from.
INSTANTIATE_TEST_SUITE_P(Storages, BackendServerTest, ::testing::Values(StorageKind::Sqlite, StorageKind::Postgres),
                         StorageName);

TEST_P(BackendServerTest, HealthNeedsNoSignatureAndNamesTheSchema) {
    // The same unsigned request to Legal is refused with APP_UNKNOWN (see SignatureChecks), so a
    // 200 here shows that this route is let through without the signature check.
    Answer a = Send("GET", Route::Health, "", "", Signing{.unsigned_ = true});
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["ok"], true);
    EXPECT_EQ(a.body["service"], "mergeshire-server");
    // The number comes from SqliteStorage even when the case runs on PostgreSQL, so the two
    // storages have to stay at the same schema version.
    EXPECT_EQ(a.body["schemaVersion"], server::SqliteStorage::KnownSchemaVersion());
}

// A bare handshake capped at `maxVersion`, with every protocol the client library still has enabled.
bool Handshakes(int port, int maxVersion) {
    // A fresh client context does not verify the peer unless told to, so the self-signed
    // certificate cannot fail the handshake, and the result depends on the protocol version.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // At higher security levels OpenSSL itself may refuse the old protocols. Level 0 lets the
    // client really offer them, so that a failed handshake comes from the server and not from this
    // side.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that accepts the connection but never answers makes the read fail after ten
    // seconds, and the handshake counts as failed instead of hanging the test.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    bool ok = false;
    // The result is also false when the TCP connection fails, so a false alone does not show a
    // refused protocol. The caller first expects true for two versions on the same port, which
    // shows that the port is reachable.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // SSL_connect returns 1 only for a completed handshake; 0 and negative values are both
        // failures.
        ok = SSL_connect(ssl) == 1;
        SSL_free(ssl);
    }
    // SSL_set_fd does not hand the socket over, so SSL_free leaves it open and it has to be closed
    // here, on the path without a connection too.
    close(fd);
    SSL_CTX_free(ctx);
    return ok;
}

TEST_P(BackendServerTest, SpeaksTls12AndNewerOnly) {
    EXPECT_TRUE(Handshakes(server_->Port(), TLS1_2_VERSION));
    EXPECT_TRUE(Handshakes(server_->Port(), TLS1_3_VERSION));
    // The client offers TLS 1.0 and 1.1 here, since the maximum is 1.1 and the minimum stays at
    // 1.0, so one call covers both old versions.
    EXPECT_FALSE(Handshakes(server_->Port(), TLS1_1_VERSION));
    EXPECT_EQ(Send("GET", Route::Health).status, 200);
}

TEST_P(BackendServerTest, SignatureChecks) {
    struct Case {
        const char* name;
        Signing signing;
        int status;
        // Null marks a request that should pass; the loop then looks for the terms version in the
        // body instead of the error fields.
        const char* code;
    };
    // The skew limit is inclusive: with the clock at 1800000000 a timestamp of 1799999700 passes
    // and 1799999699 is stale, and 301 seconds ahead is refused under the same code. The malformed
    // nonce is signed correctly, so its refusal comes from the nonce's form. The other cases leave
    // the nonce empty and get a fresh one, so no case can fail as a replay of an earlier one.
    const Case cases[] = {
        {"good", {}, 200, nullptr},
        {"edge of the skew", {.clockOffset = -300}, 200, nullptr},
        {"tampered", {.tamper = true}, 401, "SIGNATURE_INVALID"},
        {"wrong credential", {.secret = "another"}, 401, "SIGNATURE_INVALID"},
        {"unsigned", {.unsigned_ = true}, 401, "APP_UNKNOWN"},
        {"unknown app", {.appId = "someone-else"}, 401, "APP_UNKNOWN"},
        {"stale", {.clockOffset = -301}, 401, "TIMESTAMP_STALE"},
        {"future", {.clockOffset = 301}, 401, "TIMESTAMP_STALE"},
        {"malformed nonce", {.nonce = "not-hex"}, 401, "SIGNATURE_INVALID"},
    };
    for (const auto& c : cases) {
        Answer a = Send("GET", Route::Legal, "", "", c.signing);
        EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body.dump();
        if (c.code) {
            EXPECT_EQ(a.Code(), c.code) << c.name;
            EXPECT_EQ(a.body["ok"], false) << c.name;
            EXPECT_TRUE(a.body["message"].is_string()) << c.name;
        } else {
            EXPECT_EQ(a.body["termsVersion"], kTerms) << c.name;
        }
    }
}

TEST_P(BackendServerTest, ANonceIsGoodOnceAndOnlyASignedRequestSpendsIt) {
    const std::string nonce = server::NewNonce();
    // A forged request with the nonce must not burn it for the real one.
    EXPECT_EQ(Send("GET", Route::Legal, "", "", {.nonce = nonce, .tamper = true}).Code(), "SIGNATURE_INVALID");
    // This passes only if the forged request before it left the nonce unrecorded, so the server
    // has to check the signature before it records a nonce.
    EXPECT_EQ(Send("GET", Route::Legal, "", "", {.nonce = nonce}).status, 200);
    EXPECT_EQ(Send("GET", Route::Legal, "", "", {.nonce = nonce}).Code(), "NONCE_REPLAYED");
    // Still refused after the purge that follows later requests, as long as the timestamp could pass.
    now_ += 250;
    // An unrelated request with its own nonce, sent to give the server a chance to purge old
    // nonces before the replay is tried.
    EXPECT_EQ(Send("GET", Route::Legal).status, 200);
    // The offset takes the timestamp back to the moment of first use, 250 seconds ago and so
    // within the 300 allowed. The timestamp check lets it pass, and only the stored nonce can
    // refuse it.
    EXPECT_EQ(Send("GET", Route::Legal, "", "", {.clockOffset = -250, .nonce = nonce}).Code(), "NONCE_REPLAYED");
    // Once no timestamp could pass with it any more, a later request's purge drops it.
    now_ += 2 * server::MaxClockSkewSeconds + 61;
    EXPECT_EQ(Send("GET", Route::Legal).status, 200);
    // By now 250 + 600 + 61 = 911 seconds have passed since the nonce was used. The storage is
    // asked directly, and true means that it took the nonce as a new one, which it could not do
    // with the old record still there.
    EXPECT_TRUE(storage_->RecordNonce(kAppId, nonce, now_));
}

TEST_P(BackendServerTest, TheBodyIsPartOfTheSignature) {
    Player p = NewPlayer();
    const std::string body = json{{"baseVersion", 0}, {"text", "mine"}}.dump();
    // The signature covers the text "mine", while the request below carries "other". Both bodies
    // are valid uploads for this session, so only the mismatch with the signature can cause the
    // 401.
    auto sig = server::SignRequest(kAppId, server::DeriveSigningKey(kAppSecret), "PUT", Route::Snapshot, body,
                                   now_.load(), server::NewNonce());
    httplib::Headers headers = {{server::AppIdHeader, sig.appId},
                                {server::TimestampHeader, sig.timestamp},
                                {server::NonceHeader, sig.nonce},
                                {server::SignatureHeader, sig.signature},
                                {"Authorization", "Bearer " + p.token}};
    auto r =
        client_->Put(Route::Snapshot, headers, json{{"baseVersion", 0}, {"text", "other"}}.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    // Version 0 is the state before any upload, so the refused body was not stored.
    EXPECT_EQ(Send("GET", Route::Snapshot, "", p.token).body["version"], 0);
}

TEST_P(BackendServerTest, AccountsAndSessions) {
    Player p = NewPlayer();
    // Each case starts on a database of its own, so the account numbers can be written out here
    // and in the requests below.
    EXPECT_EQ(p.userId, "u-0001");
    EXPECT_EQ(p.accountKey.size(), 64u);
    const Player other = NewPlayer();
    EXPECT_EQ(other.userId, "u-0002");

    auto signIn = [&](const std::string& user, const std::string& key) {
        return SendJson("POST", Route::Sessions, json{{"userId", user}, {"accountKey", key}, {"termsVersion", kTerms}});
    };
    Answer again = signIn(p.userId, p.accountKey);
    ASSERT_EQ(again.status, 200);
    // Thirty days are 2592000 seconds, so with the clock at 1800000000 the session ends at
    // 1802592000.
    EXPECT_EQ(again.body["expiresAtUnix"], now_.load() + 30 * 24 * 3600);
    const std::string second = again.body["sessionToken"];
    EXPECT_NE(second, p.token);
    // A silent sign-in of a device that accepted the terms before names no version.
    EXPECT_EQ(SendJson("POST", Route::Sessions, json{{"userId", p.userId}, {"accountKey", p.accountKey}}).status, 200);
    // A wrong key, another account's key and an account that does not exist all get the same code,
    // so the answer does not tell a caller whether the account exists.
    EXPECT_EQ(signIn(p.userId, std::string(64, 'a')).Code(), "ACCOUNT_KEY_INVALID");
    EXPECT_EQ(signIn("u-0002", p.accountKey).Code(), "ACCOUNT_KEY_INVALID");
    EXPECT_EQ(signIn("u-9999", p.accountKey).Code(), "ACCOUNT_KEY_INVALID");
    // A key alone signs in the account that holds it, and says which one that is.
    auto keyAlone = [&](const std::string& key) {
        return SendJson("POST", Route::Sessions, json{{"accountKey", key}, {"termsVersion", kTerms}});
    };
    for (const Player& holder : {p, other}) {
        Answer a = keyAlone(holder.accountKey);
        ASSERT_EQ(a.status, 200) << a.body.dump();
        EXPECT_EQ(a.body["userId"], holder.userId);
        EXPECT_EQ(Send("GET", Route::Snapshot, "", a.body["sessionToken"].get<std::string>()).status, 200);
    }
    // The empty key is present in the body as an empty string. It counts as a wrong key with 401,
    // not as a malformed request with 400.
    for (const std::string& wrong : {std::string(64, 'a'), std::string()}) {
        Answer a = keyAlone(wrong);
        EXPECT_EQ(a.status, 401) << wrong;
        EXPECT_EQ(a.Code(), "ACCOUNT_KEY_INVALID") << wrong;
        EXPECT_FALSE(a.body.contains("userId"));
    }

    // Signing out ends that session only.
    EXPECT_EQ(Send("DELETE", Route::Sessions, "", second).status, 200);
    EXPECT_EQ(Send("GET", Route::Snapshot, "", second).Code(), "SESSION_INVALID");
    EXPECT_EQ(Send("GET", Route::Snapshot, "", p.token).status, 200);

    // For the empty token Send leaves the Authorization header out, so the three rounds cover no
    // header, a junk token and a long token that was never issued.
    for (const std::string& bad : {std::string(), std::string("nonsense"), std::string(64, 'f')}) {
        Answer a = Send("GET", Route::Snapshot, "", bad);
        EXPECT_EQ(a.status, 401) << bad;
        EXPECT_EQ(a.Code(), "SESSION_INVALID") << bad;
    }

    // Thirty days on, the session is gone but the key still signs in.
    now_ += 30 * 24 * 3600;
    // The clock stands at exactly thirty days after the token was issued, without a second more,
    // and the session is already refused.
    EXPECT_EQ(Send("GET", Route::Snapshot, "", p.token).Code(), "SESSION_INVALID");
    EXPECT_EQ(signIn(p.userId, p.accountKey).status, 200);
    // The account was created with this version and signed in with it several times since, yet it
    // is listed once: accepting the same version again adds no second entry.
    EXPECT_EQ(storage_->AcceptedVersions(p.userId), std::vector<std::string>{kTerms});
}

TEST_P(BackendServerTest, ALinkCodeSignsInASecondDeviceOnce) {
    Player p = NewPlayer();
    Answer code = Send("POST", Route::LinkCodes, "", p.token);
    ASSERT_EQ(code.status, 200) << code.body.dump();
    std::string typed = code.body["linkCode"];
    EXPECT_EQ(code.body["expiresAtUnix"], now_.load() + 600);
    // Typed without the dashes and in lower case it is the same code.
    std::erase(typed, '-');
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (auto& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto link = [&](const std::string& user, const std::string& c) {
        return SendJson("POST", Route::Sessions, json{{"userId", user}, {"linkCode", c}, {"termsVersion", kTerms}});
    };
    // The code is right but the account is not the one it was made for. The refusal must not spend
    // the code, since the next line still signs in with it.
    EXPECT_EQ(link("u-0002", typed).Code(), "ACCOUNT_KEY_INVALID");
    Answer device = link(p.userId, typed);
    ASSERT_EQ(device.status, 200) << device.body.dump();
    // The link hands the second device a key of its own, so the account now has two keys that sign
    // in, and the first one never has to leave its device.
    const std::string deviceKey = device.body["accountKey"];
    EXPECT_NE(deviceKey, p.accountKey);
    EXPECT_EQ(link(p.userId, typed).Code(), "ACCOUNT_KEY_INVALID");
    // The new device's own key signs in from now on.
    EXPECT_EQ(SendJson("POST", Route::Sessions,
                       json{{"userId", p.userId}, {"accountKey", deviceKey}, {"termsVersion", kTerms}})
                  .status,
              200);

    // A second, unused code, so that the refusal below can only come from its age. At exactly 600
    // seconds, the time the answer gives as its expiry, the code no longer works.
    Answer late = Send("POST", Route::LinkCodes, "", p.token);
    now_ += 600;
    EXPECT_EQ(link(p.userId, late.body["linkCode"]).Code(), "ACCOUNT_KEY_INVALID");
}

TEST_P(BackendServerTest, RefusalsOfMalformedRequests) {
    Player p = NewPlayer();
    struct Case {
        const char* method;
        std::string path;
        std::string body;
        // Whether the request carries the player's token. Routes that need a session get it, so
        // that they fail for the body or path and not with SESSION_INVALID.
        bool session;
        int status;
        const char* code;
    };
    // Each of the 501 events is well formed on its own, so the count is what gets the batch
    // refused.
    const std::string tooManyEvents = [] {
        json events = json::array();
        for (int i = 0; i < 501; ++i) events.push_back({{"name", "e"}, {"props", json::object()}, {"atUnix", 1}});
        return json{{"events", events}}.dump();
    }();
    // The brackets balance, so the body built from this is valid JSON, nested 102 levels deep: two
    // objects around a hundred arrays. It has to be refused as an ordinary bad request.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // Some rows fix an order of checks. Finishing tx-unknown with a proper body is a 404, but with
    // "yes" in place of a boolean it is a 400, so the body is checked before the transaction is
    // looked up. A sign-in must carry exactly one of accountKey and linkCode, and a link code also
    // needs the userId, though a key can stand alone. A known path with a method it does not serve
    // is a 404 like an unknown path.
    const Case cases[] = {
        {"POST", Route::Accounts, "not json", false, 400, "BAD_REQUEST"},
        {"POST", Route::Accounts, "[1,2]", false, 400, "BAD_REQUEST"},
        {"POST", Route::Accounts, R"({"termsVersion":{"x":)" + deep + "}}", false, 400, "BAD_REQUEST"},
        {"POST", Route::Accounts, "{}", false, 400, "BAD_REQUEST"},
        {"POST", Route::Accounts, R"({"termsVersion":3})", false, 400, "BAD_REQUEST"},
        {"POST", Route::Accounts, R"({"termsVersion":"1999-01"})", false, 400, "BAD_REQUEST"},
        {"POST", Route::Sessions, R"({"userId":"u-0001","termsVersion":"2026-01"})", false, 400, "BAD_REQUEST"},
        {"POST", Route::Sessions, R"({"linkCode":"AAAA-AAAA-AAAA","termsVersion":"2026-01"})", false, 400,
         "BAD_REQUEST"},
        {"POST", Route::Sessions, R"({"userId":7,"accountKey":"a"})", false, 400, "BAD_REQUEST"},
        {"POST", Route::Sessions, R"({"userId":"u-0001","accountKey":"a","linkCode":"b","termsVersion":"2026-01"})",
         false, 400, "BAD_REQUEST"},
        {"POST", Route::LegalAcceptances, R"({"termsVersion":"nope"})", true, 400, "BAD_REQUEST"},
        {"PUT", Route::Snapshot, R"({"text":"x"})", true, 400, "BAD_REQUEST"},
        {"PUT", Route::Snapshot, R"({"baseVersion":"1","text":"x"})", true, 400, "BAD_REQUEST"},
        {"PUT", Route::Snapshot, R"({"baseVersion":-1,"text":"x"})", true, 400, "BAD_REQUEST"},
        {"PUT", Route::Snapshot, R"({"baseVersion":0,"text":7})", true, 400, "BAD_REQUEST"},
        {"POST", Route::Purchases, R"({"productId":"gems_100","clientPurchaseId":"short"})", true, 400, "BAD_REQUEST"},
        {"POST", Route::Purchases, R"({"productId":"gems_none","clientPurchaseId":")" + std::string(32, 'a') + "\"}",
         true, 400, "PRODUCT_UNKNOWN"},
        {"POST", Route::PurchaseBilling("tx-unknown"), R"({"outcome":"approve"})", true, 404, "NOT_FOUND"},
        {"POST", Route::PurchaseFinish("tx-unknown"), R"({"handled":true})", true, 404, "NOT_FOUND"},
        {"POST", Route::PurchaseFinish("tx-unknown"), R"({"handled":"yes"})", true, 400, "BAD_REQUEST"},
        {"POST", Route::Redeem, R"({"code":""})", true, 400, "BAD_REQUEST"},
        {"POST", Route::Redeem, R"({"code":")" + std::string(129, 'A') + "\"}", true, 400, "BAD_REQUEST"},
        {"POST", Route::Telemetry, R"({"events":{}})", false, 400, "BAD_REQUEST"},
        {"POST", Route::Telemetry, R"({"events":[{"name":"a","props":[],"atUnix":1}]})", false, 400, "BAD_REQUEST"},
        {"POST", Route::Telemetry, tooManyEvents, false, 400, "BAD_REQUEST"},
        {"GET", "/v1/nothing-here", "", false, 404, "NOT_FOUND"},
        {"POST", Route::Snapshot, "{}", true, 404, "NOT_FOUND"},
    };
    for (const auto& c : cases) {
        Answer a = Send(c.method, c.path, c.body, c.session ? p.token : "");
        // Only the first 80 characters of the body go into the message, since the batch of 501
        // events would flood the output.
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << " " << c.body.substr(0, 80) << ": "
                                      << a.body.dump();
        EXPECT_EQ(a.Code(), c.code) << c.method << " " << c.path << " " << c.body.substr(0, 80);
        // The default is true, so an answer that lacks the field fails the check as well.
        EXPECT_EQ(a.body.value("ok", true), false) << c.path;
    }
    // None of it left a half-made account or transaction behind.
    EXPECT_EQ(storage_->ListAccounts(now_).size(), 1u);
    EXPECT_TRUE(storage_->ListTransactions("").empty());
}

TEST_P(BackendServerTest, SnapshotUploadsNameTheVersionTheyReplace) {
    Player a = NewPlayer();
    Player b = NewPlayer();
    Answer empty = Send("GET", Route::Snapshot, "", a.token);
    // A player who never uploaded gets version 0 and an empty text instead of an error, and that 0
    // is the base version the first upload has to name.
    EXPECT_EQ(empty.body["version"], 0);
    EXPECT_EQ(empty.body["text"], "");

    auto put = [&](const Player& p, int64_t base, const std::string& text) {
        return SendJson("PUT", Route::Snapshot, json{{"baseVersion", base}, {"text", text}}, p.token);
    };
    EXPECT_EQ(put(a, 0, "first").body["version"], 1);
    Answer conflict = put(a, 0, "from another device");
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.Code(), "SNAPSHOT_CONFLICT");
    EXPECT_EQ(conflict.body["currentVersion"], 1);
    EXPECT_EQ(put(a, 1, "second").body["version"], 2);
    // The base has to equal the stored version. Naming 5 while 2 is stored is a conflict too, and
    // the answer gives the version to go on from.
    EXPECT_EQ(put(a, 5, "ahead").body["currentVersion"], 2);
    now_ += 10;
    EXPECT_EQ(put(b, 0, "b's own").body["version"], 1);

    Answer got = Send("GET", Route::Snapshot, "", a.token);
    EXPECT_EQ(got.body["version"], 2);
    EXPECT_EQ(got.body["text"], "second");
    // The other player's upload came ten seconds later. This snapshot still has its own time, so
    // uploads by one account do not touch another's version, text or time.
    EXPECT_EQ(got.body["updatedAtUnix"], now_.load() - 10);
    EXPECT_EQ(Send("GET", Route::Snapshot, "", b.token).body["text"], "b's own");
}

TEST_P(BackendServerTest, SizeLimits) {
    Player p = NewPlayer();
    // A text of exactly the limit is accepted and becomes version 1; one more byte is a 413, and
    // the version read afterwards is still 1.
    const std::string limit(server::api::MaxSnapshotTextBytes, 'x');
    EXPECT_EQ(SendJson("PUT", Route::Snapshot, json{{"baseVersion", 0}, {"text", limit}}, p.token).body["version"], 1);
    Answer over = SendJson("PUT", Route::Snapshot, json{{"baseVersion", 1}, {"text", limit + "x"}}, p.token);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.Code(), "PAYLOAD_TOO_LARGE");
    EXPECT_EQ(Send("GET", Route::Snapshot, "", p.token).body["version"], 1);

    // A body over the request limit is refused before it is read; the client may see the answer
    // or only the closed connection, and the server goes on serving.
    const std::string huge = json{{"baseVersion", 1}, {"text", std::string(server::api::MaxRequestBytes, 'y')}}.dump();
    // The text alone is as long as the request limit, so the JSON around it takes the body over.
    // SendSigned reports status 0 when no HTTP answer came back, which is allowed here.
    Answer refused = Send("PUT", Route::Snapshot, huge, p.token);
    if (refused.status != 0) {
        EXPECT_EQ(refused.status, 413);
        EXPECT_EQ(refused.Code(), "PAYLOAD_TOO_LARGE");
    }
    // The server may have closed the old connection in the middle of the upload, so the check that
    // it still serves starts from a fresh client.
    client_ = NewClient();
    EXPECT_EQ(Send("GET", Route::Snapshot, "", p.token).body["version"], 1);
}

TEST_P(BackendServerTest, CatalogueAsSeeded) {
    Answer a = Send("GET", Route::Catalog);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["revision"], 1);
    ASSERT_GE(a.body["iap"].size(), 4u);
    EXPECT_EQ(a.body["iap"][0]["productId"], "gems_100");
    EXPECT_EQ(a.body["iap"][0]["priceUsd"], "0.99");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(a.body["iap"][0]["rewards"], (json{{"1", 100}}));
    // Validate returns a value only when it finds a problem, so the list as served has to pass the
    // catalogue's own check.
    EXPECT_FALSE(server::StoreCatalog::Validate(a.body["iap"]).has_value());
}

TEST_P(BackendServerTest, PurchaseStateMachine) {
    Player p = NewPlayer();
    Player other = NewPlayer();
    auto start = [&](const std::string& clientId, const Player& who) {
        return SendJson("POST", Route::Purchases, json{{"productId", "gems_100"}, {"clientPurchaseId", clientId}},
                        who.token);
    };
    auto billing = [&](const std::string& key, const json& body, const Player& who) {
        return SendJson("POST", Route::PurchaseBilling(key), body, who.token);
    };
    auto finish = [&](const std::string& key, bool handled) {
        return SendJson("POST", Route::PurchaseFinish(key), json{{"handled", handled}}, p.token);
    };
    const std::string id1(32, '1'), id2(32, '2'), id3(32, '3');

    Answer s = start(id1, p);
    ASSERT_EQ(s.status, 200) << s.body.dump();
    const std::string key = s.body["transactionKey"];
    // The prefix is 3 characters and the rest 32, which makes 35.
    EXPECT_TRUE(key.starts_with("tx-") && key.size() == 35) << key;
    EXPECT_EQ(s.body["state"], "STARTED");
    EXPECT_EQ(start(id1, p).Code(), "CLIENT_PURCHASE_ID_USED");
    EXPECT_EQ(start(id1, other).status, 200);  // the id is the user's own

    // Another player's transaction looks the same as one that does not exist, so the answer does
    // not confirm the key.
    EXPECT_EQ(billing(key, {{"outcome", "approve"}}, other).Code(), "NOT_FOUND");
    // A purchase cannot be finished from STARTED; a billing verdict has to come first.
    EXPECT_EQ(finish(key, true).Code(), "TRANSACTION_STATE");
    Answer v = billing(key, {{"outcome", "approve"}, {"rewardJson", R"({"1":10})"}}, p);
    EXPECT_EQ(v.body["state"], "VERIFIED");
    EXPECT_EQ(v.body["rewardJson"], R"({"1":10})");
    // The same verdict again is answered as the first; another one is refused.
    EXPECT_EQ(billing(key, {{"outcome", "approve"}, {"rewardJson", R"({"1":10})"}}, p).body["state"], "VERIFIED");
    // A refused change still carries the transaction's present state beside the error code, so a
    // client that is out of step can catch up from the same answer.
    EXPECT_EQ(billing(key, {{"outcome", "cancel"}}, p).body["state"], "VERIFIED");
    EXPECT_EQ(billing(key, {{"outcome", "cancel"}}, p).Code(), "TRANSACTION_STATE");

    Answer open = Send("GET", Route::OpenPurchases, "", p.token);
    ASSERT_EQ(open.body["transactions"].size(), 1u);
    EXPECT_EQ(open.body["transactions"][0]["transactionKey"], key);
    EXPECT_EQ(open.body["transactions"][0]["clientPurchaseId"], id1);
    EXPECT_EQ(open.body["transactions"][0]["rewardJson"], R"({"1":10})");
    // This player has a purchase in STARTED from the shared client id above, and it is not listed:
    // started and pending purchases do not count as open, verified ones do until they are
    // finished.
    EXPECT_TRUE(Send("GET", Route::OpenPurchases, "", other.token).body["transactions"].empty());

    EXPECT_EQ(finish(key, true).body["state"], "FINISHED");
    EXPECT_EQ(finish(key, false).body["state"], "FINISHED");  // the first outcome stands
    EXPECT_TRUE(Send("GET", Route::OpenPurchases, "", p.token).body["transactions"].empty());

    // Pending, then approved later; a refused one; canceled and failed ones end there.
    const std::string pendingKey = start(id2, p).body["transactionKey"];
    EXPECT_EQ(billing(pendingKey, {{"outcome", "pending"}}, p).body["state"], "PENDING");
    EXPECT_TRUE(Send("GET", Route::OpenPurchases, "", p.token).body["transactions"].empty());
    Answer late = billing(pendingKey, {{"outcome", "approve"}}, p);
    EXPECT_EQ(late.body["state"], "VERIFIED");
    // The approval named no reward, and the field is then an empty string, not missing.
    EXPECT_EQ(late.body["rewardJson"], "");
    EXPECT_EQ(finish(pendingKey, false).body["state"], "REFUSED");

    const std::string canceled = start(id3, p).body["transactionKey"];
    EXPECT_EQ(billing(canceled, {{"outcome", "cancel"}}, p).body["state"], "CANCELED");
    EXPECT_EQ(billing(canceled, {{"outcome", "approve"}}, p).body["state"], "CANCELED");
    EXPECT_EQ(billing(canceled, {{"outcome", "approve"}}, p).Code(), "TRANSACTION_STATE");
    for (const auto& [outcome, code] : {std::pair{"decline", "PAYMENT_DECLINED"}, {"fail", "BILLING_UNAVAILABLE"}}) {
        // A new nonce serves as the client purchase id, so neither round is refused for an id this
        // player has already used.
        const std::string k = start(server::NewNonce(), p).body["transactionKey"];
        Answer f = billing(k, {{"outcome", outcome}}, p);
        EXPECT_EQ(f.body["state"], "START_FAILED") << outcome;
        EXPECT_EQ(f.body["billingErrorCode"], code) << outcome;
    }
    // The transaction is already canceled, yet the unknown outcome is a BAD_REQUEST and not
    // TRANSACTION_STATE: the outcome is checked before the state.
    EXPECT_EQ(billing(canceled, {{"outcome", "refund"}}, p).Code(), "BAD_REQUEST");
}

TEST_P(BackendServerTest, GiftCodes) {
    Player a = NewPlayer();
    Player b = NewPlayer();
    Player c = NewPlayer();
    auto redeem = [&](const Player& p, const std::string& code) {
        return SendJson("POST", Route::Redeem, json{{"code", code}}, p.token);
    };
    Answer ok = redeem(a, "OK50");
    ASSERT_EQ(ok.status, 200) << ok.body.dump();
    EXPECT_EQ(ok.body["rewardJson"], R"({"1":50})");
    // The key follows from the account and the code alone, so a second redemption by the same
    // account would get the same key.
    EXPECT_EQ(ok.body["transactionKey"], "rd-" + server::api::Hash8(a.userId) + "-" + server::api::Hash8("OK50"));
    Answer twice = redeem(a, "OK50");
    EXPECT_EQ(twice.Code(), "SERVER_REJECTED");
    EXPECT_EQ(twice.body["message"], "You have already used this code");
    EXPECT_EQ(redeem(b, "OK50").status, 200);
    EXPECT_EQ(redeem(a, "BADJSON").body["rewardJson"], "not json");  // handed over as stored
    // The byte e9 is not valid UTF-8 on its own, and nlohmann's dump throws on such text by
    // default. The server has to get a reward like this into its answer without failing the
    // request.
    ASSERT_TRUE(storage_->AddGiftCode({"LATIN1", "caf\xe9", 0, true, 0, 0, 0, now_}));
    EXPECT_EQ(redeem(a, "LATIN1").status, 200);  // not UTF-8, still an answer

    // Each of the three has one limit: CAP2 allows two uses in total, SOON expires 100 seconds
    // from now, and EVENT closes at that same moment but is then reported as an unavailable
    // activity.
    server::GiftCodeRecord capped{"CAP2", R"({"1":5})", 2, false, 0, 0, 0, now_};
    server::GiftCodeRecord expiring{"SOON", R"({"1":5})", 0, true, now_ + 100, 0, 0, now_};
    server::GiftCodeRecord event{"EVENT", R"({"1":5})", 0, true, 0, now_ + 100, 0, now_};
    for (const auto& code : {capped, expiring, event}) ASSERT_TRUE(storage_->AddGiftCode(code));
    EXPECT_FALSE(storage_->AddGiftCode(capped));

    EXPECT_EQ(redeem(a, "CAP2").status, 200);
    // Every code pays an account once (its key is the account's and the code's): a second use is
    // refused and does not count to the cap.
    Answer again = redeem(a, "CAP2");
    EXPECT_EQ(again.Code(), "SERVER_REJECTED");
    EXPECT_EQ(again.body["message"], "You have already used this code");
    EXPECT_EQ(redeem(b, "CAP2").status, 200);
    // A new player is needed here, because for the first two the answer would be that they had
    // already used the code.
    Answer full = redeem(NewPlayer(), "CAP2");
    EXPECT_EQ(full.Code(), "SERVER_REJECTED");
    EXPECT_EQ(full.body["message"], "You have reached the limit");

    EXPECT_EQ(redeem(a, "SOON").status, 200);
    EXPECT_EQ(redeem(b, "EVENT").status, 200);
    now_ += 100;
    // This player has not used SOON, so the refusal is about time. The clock stands exactly on the
    // expiry, which is already too late.
    Answer expired = redeem(b, "SOON");
    EXPECT_EQ(expired.Code(), "SERVER_REJECTED");
    EXPECT_EQ(expired.body["message"], "This code has expired");
    EXPECT_EQ(redeem(c, "EVENT").Code(), "ACTIVITY_UNAVAILABLE");
    EXPECT_EQ(redeem(c, "NOSUCHCODE").Code(), "REDEEM_INVALID_CODE");
    // Gift codes are compared with their case, unlike link codes, which work in lower case too.
    EXPECT_EQ(redeem(c, "ok50").Code(), "REDEEM_INVALID_CODE");

    for (const auto& code : storage_->ListGiftCodes()) {
        if (code.code == "CAP2" || code.code == "OK50") {
            // Two accounts redeemed each of these codes. The refused repeats, and the third player
            // turned away from CAP2, added nothing to the count.
            EXPECT_EQ(code.uses, 2) << code.code;
        }
    }
}

// A player's successful redemptions of the last seven days, to be sent again at a bootstrap: only
// the caller's, whatever else was used, with nothing for a request without a live session.
TEST_P(BackendServerTest, RedemptionsListTheCallersOwnRecentSuccesses) {
    Player a = NewPlayer();
    Player b = NewPlayer();
    auto redeem = [&](const Player& p, const std::string& code) {
        return SendJson("POST", Route::Redeem, json{{"code", code}}, p.token);
    };
    auto list = [&](const Player& p) { return Send("GET", Route::Redemptions, "", p.token); };
    ASSERT_EQ(redeem(a, "OK50").status, 200);
    now_ += 60;
    ASSERT_EQ(redeem(a, "BADJSON").status, 200);
    EXPECT_EQ(redeem(a, "OK50").Code(), "SERVER_REJECTED");
    EXPECT_EQ(redeem(a, "NOSUCHCODE").Code(), "REDEEM_INVALID_CODE");
    ASSERT_EQ(redeem(b, "OK50").status, 200);

    Answer mine = list(a);
    ASSERT_EQ(mine.status, 200) << mine.body.dump();
    // Newest first: BADJSON was redeemed at the present time and OK50 sixty seconds before. The
    // refused repeat, the unknown code and the other player's redemption must not appear.
    const json expected = json::array(
        {{{"transactionKey", "rd-" + server::api::Hash8(a.userId) + "-" + server::api::Hash8("BADJSON")},
          {"rewardJson", "not json"},
          {"redeemedAtUnix", now_.load()}},
         {{"transactionKey", "rd-" + server::api::Hash8(a.userId) + "-" + server::api::Hash8("OK50")},
          {"rewardJson", R"({"1":50})"},
          {"redeemedAtUnix", now_.load() - 60}}});
    EXPECT_EQ(mine.body["redemptions"], expected);
    ASSERT_EQ(list(b).body["redemptions"].size(), 1u);

    // OK50 is now 60 + window - 30 seconds old, 30 past the window, while BADJSON is still 30
    // seconds inside it.
    now_ += server::api::RedemptionWindowSeconds - 30;  // OK50 is now older than the window
    mine = list(a);
    ASSERT_EQ(mine.body["redemptions"].size(), 1u);
    EXPECT_EQ(mine.body["redemptions"][0]["rewardJson"], "not json");

    EXPECT_EQ(Send("GET", Route::Redemptions).Code(), "SESSION_INVALID");
    EXPECT_EQ(Send("GET", Route::Redemptions, "", "not-a-token").Code(), "SESSION_INVALID");
    ASSERT_EQ(Send("DELETE", Route::Sessions, "", a.token).status, 200);
    EXPECT_EQ(list(a).Code(), "SESSION_INVALID");
}

TEST_P(BackendServerTest, TelemetryWithAndWithoutASession) {
    Player p = NewPlayer();
    const json batch = {{"events", json::array({{{"name", "level_up"}, {"props", {{"level", 3}}}, {"atUnix", 5}},
                                                {{"name", "open"}, {"props", json::object()}, {"atUnix", 6}}})}};
    EXPECT_EQ(SendJson("POST", Route::Telemetry, batch, p.token).body["accepted"], 2);
    EXPECT_EQ(SendJson("POST", Route::Telemetry, batch).body["accepted"], 2);
    // Telemetry may come without a token, but a token that does not hold is refused rather than
    // treated as none. The total below is therefore 2 + 2 = 4, with nothing from this batch.
    EXPECT_EQ(SendJson("POST", Route::Telemetry, batch, "stale-token").Code(), "SESSION_INVALID");
    EXPECT_EQ(storage_->TelemetryCount(), 4);
}

TEST_P(BackendServerTest, ConcurrentClientsRaceForTheLastUseOfACode) {
    // The 1 is the cap, so six players compete for a single use.
    ASSERT_TRUE(storage_->AddGiftCode({"LAST", R"({"1":1})", 1, false, 0, 0, 0, now_}));
    std::vector<Player> players;
    for (int i = 0; i < 6; ++i) players.push_back(NewPlayer());
    std::atomic<int> won{0}, refused{0};
    std::vector<std::thread> threads;
    for (const auto& p : players) {
        threads.emplace_back([&, p] {
            // Each thread has its own client and signs with its own nonce, so the requests can
            // overlap at the server and none is refused as a replay.
            auto cli = NewClient();
            const std::string body = json{{"code", "LAST"}}.dump();
            auto sig = server::SignRequest(kAppId, server::DeriveSigningKey(kAppSecret), "POST", Route::Redeem, body,
                                           now_.load(), server::NewNonce());
            httplib::Headers h = {{server::AppIdHeader, sig.appId},
                                  {server::TimestampHeader, sig.timestamp},
                                  {server::NonceHeader, sig.nonce},
                                  {server::SignatureHeader, sig.signature},
                                  {"Authorization", "Bearer " + p.token}};
            auto r = cli->Post(Route::Redeem, h, body, "application/json");
            // A request without an HTTP answer counts as neither won nor refused, so it would show
            // up as a missing refusal below.
            if (r && r->status == 200) ++won;
            if (r && r->status == 409) ++refused;
        });
    }
    // The threads use the counters by reference, so all of them have to end before the totals are
    // read and the locals go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 5);
}

TEST_P(BackendServerTest, AStorageFailureIsAnInternalErrorThatTellsTheClientNothingMore) {
    // The capture has to exist before the failing request, or the line that request logs would be
    // missed.
    test_support::LogCapture logs;
    Player p = NewPlayer();
    // Another connection takes the table away under the server's feet.
    db_->Exec("DROP TABLE snapshots");

    Answer a = Send("GET", Route::Snapshot, "", p.token);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.Code(), "INTERNAL");
    EXPECT_EQ(a.body["message"], "internal error");
    ASSERT_EQ(logs.PlatformErrors("[backend] snapshot-get failed").size(), 1u);
    // The cause, with the table's name, goes to the log, while the client only gets the fixed
    // message checked above.
    EXPECT_NE(logs.PlatformErrors()[0].find("snapshots"), std::string::npos);
    EXPECT_EQ(Send("GET", Route::Legal).status, 200);  // the rest goes on working
}

// Two instances over one database, as a deployment behind a load balancer runs them: each opens the
// database on its own, and what one was told the other knows, with nothing passed between them.
TEST_P(BackendServerTest, TwoInstancesOverOneDatabaseServeTheSameAccounts) {
    // A second handle on the same database. StartServer gives this instance the same app key,
    // certificate and clock, so a request signed for one instance is acceptable to the other.
    auto other = StartServer(db_->Open());
    ASSERT_NE(other, nullptr);
    auto otherClient = TrustingClient(other->Port(), files_.certPath);
    auto sendToOther = [&](const std::string& method, const std::string& path, const json& body,
                           const std::string& token = "", const Signing& s = {}) {
        // A null body stands for no body at all; dumping it would send the text "null" and sign
        // that instead.
        return SendSigned(*otherClient, now_.load(), method, path, body.is_null() ? "" : body.dump(), token, s);
    };

    // Signed in on this one, the session works on the other, and a sign-out there ends it here.
    Player p = NewPlayer();
    Answer signIn = SendJson("POST", Route::Sessions, json{{"userId", p.userId}, {"accountKey", p.accountKey}});
    ASSERT_EQ(signIn.status, 200) << signIn.body.dump();
    const std::string token = signIn.body["sessionToken"];
    Answer put = sendToOther("PUT", Route::Snapshot, json{{"baseVersion", 0}, {"text", "from the other"}}, token);
    ASSERT_EQ(put.status, 200) << put.body.dump();
    EXPECT_EQ(Send("GET", Route::Snapshot, "", token).body["text"], "from the other");
    // This token is from the player's first session, not the one that uploaded. The version
    // belongs to the account, now at 1, so base 0 is stale whichever session names it.
    EXPECT_EQ(sendToOther("PUT", Route::Snapshot, json{{"baseVersion", 0}, {"text", "stale"}}, p.token).Code(),
              "SNAPSHOT_CONFLICT");
    EXPECT_EQ(sendToOther("DELETE", Route::Sessions, nullptr, token).status, 200);
    EXPECT_EQ(Send("GET", Route::Snapshot, "", token).Code(), "SESSION_INVALID");

    // A nonce spent at one is spent at both.
    const std::string nonce = server::NewNonce();
    EXPECT_EQ(Send("GET", Route::Legal, "", "", {.nonce = nonce}).status, 200);
    // The second request has a valid signature of its own, so the refusal shows that the nonce was
    // found in the shared database and not in one server's memory.
    EXPECT_EQ(sendToOther("GET", Route::Legal, nullptr, "", {.nonce = nonce}).Code(), "NONCE_REPLAYED");

    // Players at both instances race for a code with one use: one wins, wherever it ran.
    ASSERT_TRUE(storage_->AddGiftCode({"ONCE", R"({"1":1})", 1, false, 0, 0, 0, now_}));
    std::vector<Player> players;
    for (int i = 0; i < 8; ++i) players.push_back(NewPlayer());
    std::atomic<int> won{0}, refused{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < players.size(); ++i) {
        threads.emplace_back([&, i] {
            // Odd players go to the other instance and even ones to this one, four each, so no
            // lock inside a single process could decide the race.
            auto cli = TrustingClient(i % 2 ? other->Port() : server_->Port(), files_.certPath);
            const Answer a = SendSigned(*cli, now_.load(), "POST", Route::Redeem, json{{"code", "ONCE"}}.dump(),
                                        players[i].token);
            if (a.status == 200) ++won;
            if (a.Code() == "SERVER_REJECTED") ++refused;
        });
    }
    for (auto& t : threads) t.join();
    // One use for eight players leaves seven refusals, and a lost answer would leave the second
    // count short.
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    // TearDown stops only the fixture's own server, so this one is stopped here, while the
    // database is still open.
    other->Stop();
}

}  // namespace
