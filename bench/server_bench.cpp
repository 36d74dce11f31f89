// The backend over HTTPS on loopback, as the desktop host uses it, each next to a baseline in the
// same run:
//   - a signed 50 KiB cloud-copy upload (signature check, nonce write, conditional snapshot write,
//     each commit forced to the disk), against a signed health check (TLS, HTTP and JSON only);
//   - making the certificate, and starting the embedded backend on a fresh and on an existing
//     folder, which is what a game start waits for.
// All report real time: the upload's cost is mostly waiting for fsync. The database lives under
// $TMPDIR (or /tmp), so point TMPDIR at a real disk to measure what players see.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "server/backend_api.h"
#include "server/backend_seed.h"
#include "server/backend_server.h"
#include "server/embedded_backend.h"
#include "server/request_signing.h"
#include "server/self_signed_certificate.h"
#include "server/sqlite_storage.h"

namespace {

using nlohmann::json;

constexpr const char* kAppId = "mergeshire-bench";
const std::string kSigningKey = server::DeriveSigningKey("bench-credential");

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mergeshire-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One backend and one kept-alive client for a benchmark's whole run.
class Loopback {
public:
    Loopback() {
        engine::PlatformLog::SetQuiet(true);
        const auto cert = server::SelfSignedCertificate::EnsureIn(dir_.Path());
        storage_ = std::make_shared<server::SqliteStorage>(dir_.Path() / "backend.sqlite");
        server::BackendSeed::EnsureDefaults(*storage_, Now());
        server::BackendServerConfig config;
        config.signingKeys[kAppId] = kSigningKey;
        config.certPath = cert.certPath;
        config.keyPath = cert.keyPath;
        server_ = std::make_unique<server::BackendServer>(storage_, config);
        std::string error;
        if (!server_->Start("127.0.0.1", 0, error)) throw std::runtime_error(error);
        client_ = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->Port());
        client_->set_ca_cert_path(cert.certPath.c_str());
        client_->enable_server_certificate_verification(true);
        client_->set_keep_alive(true);
        client_->set_tcp_nodelay(true);
        const json account = Call("POST", server::api::Route::Accounts,
                                  json{{"termsVersion", server::BackendSeed::TermsVersion}}.dump());
        token_ = account.at("sessionToken");
    }
    ~Loopback() {
        client_.reset();
        server_->Stop();
        engine::PlatformLog::SetQuiet(false);
    }

    json Call(const std::string& method, const std::string& path, const std::string& body = "") {
        const auto sig = server::SignRequest(kAppId, kSigningKey, method, path, body, Now(), server::NewNonce());
        httplib::Headers headers = {{server::AppIdHeader, sig.appId},
                                    {server::TimestampHeader, sig.timestamp},
                                    {server::NonceHeader, sig.nonce},
                                    {server::SignatureHeader, sig.signature}};
        if (!token_.empty()) headers.emplace("Authorization", "Bearer " + token_);
        auto r = method == "GET"   ? client_->Get(path.c_str(), headers)
                 : method == "PUT" ? client_->Put(path.c_str(), headers, body, "application/json")
                                   : client_->Post(path.c_str(), headers, body, "application/json");
        if (!r || r->status != 200) {
            throw std::runtime_error(method + " " + path + " failed: " + (r ? r->body : httplib::to_string(r.error())));
        }
        return json::parse(r->body);
    }

private:
    ScratchFolder dir_;
    std::shared_ptr<server::SqliteStorage> storage_;
    std::unique_ptr<server::BackendServer> server_;
    std::unique_ptr<httplib::SSLClient> client_;
    std::string token_;
};

void BM_SignedHealthCheck(benchmark::State& state) {
    Loopback loopback;
    for (auto _ : state) benchmark::DoNotOptimize(loopback.Call("GET", server::api::Route::Health));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignedHealthCheck)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SignedSnapshotUpload(benchmark::State& state) {
    Loopback loopback;
    const std::string text(static_cast<size_t>(state.range(0)), 's');
    int64_t version = 0;
    for (auto _ : state) {
        const json answer =
            loopback.Call("PUT", server::api::Route::Snapshot, json{{"baseVersion", version}, {"text", text}}.dump());
        version = answer.at("version");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SignedSnapshotUpload)->Arg(50 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CertificateGeneration(benchmark::State& state) {
    ScratchFolder dir;
    int n = 0;
    for (auto _ : state) server::SelfSignedCertificate::EnsureIn(dir.Path() / std::to_string(n++));
}
BENCHMARK(BM_CertificateGeneration)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EmbeddedStart(benchmark::State& state) {
    engine::PlatformLog::SetQuiet(true);
    ScratchFolder dir;
    const bool fresh = state.range(0) != 0;
    int n = 0;
    for (auto _ : state) {
        server::EmbeddedBackend backend;
        const auto folder = dir.Path() / (fresh ? std::to_string(n++) : std::string("kept"));
        const auto started = backend.Start(folder, kAppId, kSigningKey);
        if (!started.ok) state.SkipWithError(started.error.c_str());
        state.PauseTiming();
        backend.Stop();
        state.ResumeTiming();
    }
    engine::PlatformLog::SetQuiet(false);
}
// 1: a first start (certificate, schema, seed); 0: a later start on the same folder.
BENCHMARK(BM_EmbeddedStart)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
