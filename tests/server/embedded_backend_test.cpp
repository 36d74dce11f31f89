#include "server/embedded_backend.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "backend_fixture.h"
#include "support/log_capture.h"

namespace {

using nlohmann::json;
using namespace server_test;
namespace Route = server::api::Route;

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CertInfo {
    bool loaded = false;
    bool forLoopbackIp = false;
    bool forLocalhost = false;
    bool p256 = false;
    int validDays = 0;
};

CertInfo Inspect(const server::CertificateFiles& files) {
    CertInfo info;
    FILE* f = fopen(files.certPath.c_str(), "r");
    if (!f) return info;
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!cert) return info;
    info.loaded = true;
    info.forLoopbackIp = X509_check_ip_asc(cert, "127.0.0.1", 0) == 1;
    info.forLocalhost = X509_check_host(cert, "localhost", 0, 0, nullptr) == 1;
    EVP_PKEY* key = X509_get0_pubkey(cert);
    char group[64] = {};
    size_t size = 0;
    info.p256 =
        key && EVP_PKEY_get_group_name(key, group, sizeof group, &size) == 1 && std::string(group) == "prime256v1";
    int days = 0, seconds = 0;
    ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert));
    info.validDays = days;
    X509_free(cert);
    return info;
}

TEST(SelfSignedCertificateTest, MadeOnceForLoopbackAndRemadeWhenDamaged) {
    test_support::TempDir dir;
    const auto folder = dir / "backend";
    const auto files = server::SelfSignedCertificate::EnsureIn(folder);
    const CertInfo info = Inspect(files);
    ASSERT_TRUE(info.loaded);
    EXPECT_TRUE(info.forLoopbackIp);
    EXPECT_TRUE(info.forLocalhost);
    EXPECT_TRUE(info.p256);
    EXPECT_GE(info.validDays, 3650);
    struct stat st {};
    ASSERT_EQ(stat(files.keyPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(files.keyPath.string() + ".tmp"));

    const std::string cert = Slurp(files.certPath);
    const std::string key = Slurp(files.keyPath);
    server::SelfSignedCertificate::EnsureIn(folder);
    EXPECT_EQ(Slurp(files.certPath), cert);
    EXPECT_EQ(Slurp(files.keyPath), key);

    for (const auto& damage : {files.keyPath, files.certPath}) {
        std::ofstream(damage, std::ios::trunc) << "-----BEGIN PRIVATE KEY-----\nbroken\n";
        server::SelfSignedCertificate::EnsureIn(folder);
        EXPECT_TRUE(Inspect(files).forLoopbackIp) << damage;
        EXPECT_NE(Slurp(files.certPath), cert) << damage;
    }
    // Another run's key with this certificate does not match: both are made anew.
    const auto other = server::SelfSignedCertificate::EnsureIn(dir / "other");
    std::filesystem::copy_file(other.keyPath, files.keyPath, std::filesystem::copy_options::overwrite_existing);
    const std::string before = Slurp(files.certPath);
    server::SelfSignedCertificate::EnsureIn(folder);
    EXPECT_NE(Slurp(files.certPath), before);

    std::ofstream(dir / "a-file") << "in the way";
    EXPECT_THROW(server::SelfSignedCertificate::EnsureIn(dir / "a-file" / "backend"), std::runtime_error);
}

TEST(EmbeddedBackendTest, ServesOverVerifiedTlsAndKeepsItsDataAcrossRestarts) {
    test_support::LogCapture logs;
    test_support::TempDir dir;
    const auto folder = dir / "backend";
    const std::string signingKey = server::DeriveSigningKey(kAppSecret);
    std::atomic<int64_t> now{1'800'000'000};
    auto clock = [&] { return now.load(); };

    std::string userId, accountKey, token;
    std::string certText;
    {
        server::EmbeddedBackend backend;
        const auto started = backend.Start(folder, kAppId, signingKey, clock);
        ASSERT_TRUE(started.ok) << started.error;
        EXPECT_GT(started.port, 0);
        EXPECT_EQ(started.certPath, folder / "cert.pem");
        EXPECT_TRUE(std::filesystem::exists(folder / "backend.sqlite"));
        EXPECT_FALSE(backend.Start(folder, kAppId, signingKey, clock).ok);
        certText = Slurp(started.certPath);

        auto client = TrustingClient(started.port, started.certPath);
        Answer legal = SendSigned(*client, now, "GET", Route::Legal);
        ASSERT_EQ(legal.status, 200);
        Answer account = SendSigned(*client, now, "POST", Route::Accounts,
                                    json{{"termsVersion", legal.body["termsVersion"]}}.dump());
        ASSERT_EQ(account.status, 200) << account.body.dump();
        userId = account.body["userId"];
        accountKey = account.body["accountKey"];
        token = account.body["sessionToken"];
        EXPECT_EQ(
            SendSigned(*client, now, "POST", Route::Redeem, json{{"code", "OK50"}}.dump(), token).body["rewardJson"],
            R"({"1":50})");
        EXPECT_EQ(SendSigned(*client, now, "GET", Route::Catalog).body["revision"], 1);
        backend.Stop();
        EXPECT_FALSE(backend.Running());
    }

    server::EmbeddedBackend again;
    const auto restarted = again.Start(folder, kAppId, signingKey, clock);
    ASSERT_TRUE(restarted.ok) << restarted.error;
    EXPECT_EQ(Slurp(restarted.certPath), certText);
    auto client = TrustingClient(restarted.port, restarted.certPath);
    Answer signIn =
        SendSigned(*client, now, "POST", Route::Sessions, json{{"userId", userId}, {"accountKey", accountKey}}.dump());
    ASSERT_EQ(signIn.status, 200) << signIn.body.dump();
    EXPECT_EQ(SendSigned(*client, now, "POST", Route::Redeem, json{{"code", "OK50"}}.dump(), token).body["message"],
              "You have already used this code");
    // A second start on an existing file seeds nothing twice.
    EXPECT_EQ(SendSigned(*client, now, "GET", Route::Catalog).body["revision"], 1);
    again.Stop();

    // Nothing secret or identifying reached a log line.
    for (const auto& line : logs.Lines()) {
        for (const std::string& secret : {userId, accountKey, token, std::string(kAppSecret), signingKey}) {
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
        }
    }
}

TEST(EmbeddedBackendTest, ADamagedDatabaseIsReportedNotCrashedOn) {
    test_support::LogCapture logs;
    test_support::TempDir dir;
    std::filesystem::create_directories(dir / "backend");
    std::ofstream(dir / "backend" / "backend.sqlite") << std::string(4096, '\x7f');
    server::EmbeddedBackend backend;
    const auto started = backend.Start(dir / "backend", kAppId, server::DeriveSigningKey(kAppSecret));
    EXPECT_FALSE(started.ok);
    EXPECT_NE(started.error.find("backend.sqlite"), std::string::npos) << started.error;
    EXPECT_NE(started.error.find("not a database"), std::string::npos) << started.error;
    EXPECT_FALSE(backend.Running());
    EXPECT_FALSE(server::EmbeddedBackend().Start(dir / "fresh", kAppId, "").ok);
}

}  // namespace
