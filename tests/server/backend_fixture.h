#pragma once
// A backend on a loopback port over a storage of the test's own (a temporary SQLite file unless the
// test picks PostgreSQL), with a clock the test moves, and a client that signs its requests the way
// the desktop host does and trusts only the generated certificate.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "server/backend_api.h"
#include "server/backend_seed.h"
#include "server/backend_server.h"
#include "server/request_signing.h"
#include "server/self_signed_certificate.h"
#include "support/temp_dir.h"
#include "test_storages.h"

namespace server_test {

inline constexpr const char* kAppId = "mergeshire-test";
inline constexpr const char* kAppSecret = "test-credential";

struct Answer {
    int status = 0;  // 0: no HTTP answer at all
    nlohmann::json body;

    std::string Code() const { return body.is_object() ? body.value("errorCode", std::string()) : std::string(); }
};

// How a request deviates from a correctly signed one.
struct Signing {
    std::string appId = kAppId;
    std::string secret = kAppSecret;
    int64_t clockOffset = 0;  // added to the backend's clock for the timestamp
    std::string nonce;        // empty: a fresh one
    bool tamper = false;      // flip the signature's last digit
    bool unsigned_ = false;   // send no signing headers at all
};

inline std::unique_ptr<httplib::SSLClient> TrustingClient(int port, const std::filesystem::path& certPath) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->set_ca_cert_path(certPath.c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(30, 0);
    c->set_write_timeout(30, 0);
    return c;
}

// One request signed as the desktop host signs it, at `now` on the backend's clock.
inline Answer SendSigned(httplib::SSLClient& client, int64_t now, const std::string& method, const std::string& path,
                         const std::string& body = "", const std::string& token = "", const Signing& s = {}) {
    httplib::Headers headers;
    if (!s.unsigned_) {
        const std::string nonce = s.nonce.empty() ? server::NewNonce() : s.nonce;
        auto sig = server::SignRequest(s.appId, server::DeriveSigningKey(s.secret), method, path, body,
                                       now + s.clockOffset, nonce);
        if (s.tamper) sig.signature.back() = sig.signature.back() == '0' ? '1' : '0';
        headers.emplace(server::AppIdHeader, sig.appId);
        headers.emplace(server::TimestampHeader, sig.timestamp);
        headers.emplace(server::NonceHeader, sig.nonce);
        headers.emplace(server::SignatureHeader, sig.signature);
    }
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    httplib::Result r = method == "GET"      ? client.Get(path.c_str(), headers)
                        : method == "DELETE" ? client.Delete(path.c_str(), headers)
                        : method == "PUT"    ? client.Put(path.c_str(), headers, body, "application/json")
                                             : client.Post(path.c_str(), headers, body, "application/json");
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.body = nlohmann::json::parse(r->body, nullptr, false);
    return a;
}

class BackendFixture : public ::testing::Test {
protected:
    virtual StorageKind Kind() const { return StorageKind::Sqlite; }

    void SetUp() override {
        MERGESHIRE_REQUIRE_STORAGE(Kind());
        db_ = std::make_unique<TestDatabase>(Kind(), dir_.Path());
        files_ = server::SelfSignedCertificate::EnsureIn(dir_.Path());
        storage_ = db_->Open();
        server::BackendSeed::EnsureDefaults(*storage_, now_);
        server_ = StartServer(storage_);
        ASSERT_NE(server_, nullptr);
        client_ = NewClient();
    }

    // Another instance over `storage`, with this fixture's certificate, app and clock.
    std::unique_ptr<server::BackendServer> StartServer(std::shared_ptr<server::Storage> storage) {
        server::BackendServerConfig config;
        config.signingKeys[kAppId] = server::DeriveSigningKey(kAppSecret);
        config.certPath = files_.certPath;
        config.keyPath = files_.keyPath;
        config.clock = [this] { return now_.load(); };
        auto server = std::make_unique<server::BackendServer>(std::move(storage), config);
        std::string error;
        if (!server->Start("127.0.0.1", 0, error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        return server;
    }
    void TearDown() override {
        client_.reset();
        if (server_) server_->Stop();
        server_.reset();
        storage_.reset();
        db_.reset();
    }

    std::unique_ptr<httplib::SSLClient> NewClient() const { return TrustingClient(server_->Port(), files_.certPath); }

    Answer Send(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& token = "", const Signing& s = {}) {
        return SendSigned(*client_, now_.load(), method, path, body, token, s);
    }
    Answer SendJson(const std::string& method, const std::string& path, const nlohmann::json& body,
                    const std::string& token = "", const Signing& s = {}) {
        return Send(method, path, body.dump(), token, s);
    }

    struct Player {
        std::string userId, accountKey, token;
    };
    Player NewPlayer() {
        Answer a = SendJson("POST", server::api::Route::Accounts,
                            nlohmann::json{{"termsVersion", server::BackendSeed::TermsVersion}});
        EXPECT_EQ(a.status, 200) << a.body.dump();
        return {a.body.value("userId", ""), a.body.value("accountKey", ""), a.body.value("sessionToken", "")};
    }

    test_support::TempDir dir_{"mergeshire-server"};
    std::unique_ptr<TestDatabase> db_;
    server::CertificateFiles files_;
    std::atomic<int64_t> now_{1'800'000'000};
    std::shared_ptr<server::Storage> storage_;
    std::unique_ptr<server::BackendServer> server_;
    std::unique_ptr<httplib::SSLClient> client_;
};

}  // namespace server_test
