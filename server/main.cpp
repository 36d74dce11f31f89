// mergeshire-server: the game backend as a program of its own, and its administration.
//
// Exit codes: 0 done, 1 the command failed (storage, a missing account, a duplicate code),
// 2 bad input on the command line or in a file it names.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "engine/core/json_limits.h"
#include "engine/core/log.h"
#include "server/backend_api.h"
#include "server/backend_seed.h"
#include "server/backend_server.h"
#include "server/link_code.h"
#include "server/postgres_storage.h"
#include "server/request_signing.h"
#include "server/self_signed_certificate.h"
#include "server/sqlite_storage.h"
#include "server/store_catalog.h"

namespace {

using nlohmann::json;

constexpr int kFailed = 1;
constexpr int kBadInput = 2;

struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::string ReadFile(const std::filesystem::path& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(std::string("cannot read the ") + what + " " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw InputError(std::string("cannot read the ") + what + " " + path.string());
    return s.str();
}

// The app's id and credential, from the game's host configuration file. Only the signing key
// derived from the credential is kept.
std::pair<std::string, std::string> ReadAppConfig(const std::filesystem::path& file) {
    json doc;
    std::string error;
    if (!engine::ParseJsonWithDepthLimit(ReadFile(file, "app configuration"), doc, error)) {
        throw InputError("the app configuration " + file.string() + " is not JSON: " + error);
    }
    const auto section = doc.find("directGameCenter");
    if (!doc.is_object() || section == doc.end() || !section->is_object()) {
        throw InputError("the app configuration " + file.string() + " has no directGameCenter object");
    }
    auto text = [&](const char* name) {
        const auto v = section->find(name);
        if (v == section->end() || !v->is_string() || v->get_ref<const std::string&>().empty()) {
            throw InputError("the app configuration " + file.string() + " has no directGameCenter." + name);
        }
        return v->get<std::string>();
    };
    return {text("appId"), server::DeriveSigningKey(text("appSecret"))};
}

// `db`: a postgresql:// URL (instances that share it serve the same players), a SQLite file, or
// empty for backend.sqlite in the data folder.
std::shared_ptr<server::Storage> OpenStorage(const std::filesystem::path& data, const std::string& db) {
    std::shared_ptr<server::Storage> storage;
    if (server::PostgresStorage::IsUrl(db)) {
        // The URL may hold a password: only where the database is goes to the log.
        engine::PlatformLog::Info("[backend] storage: PostgreSQL at " + server::PostgresStorage::Describe(db));
        storage = std::make_shared<server::PostgresStorage>(db);
    } else {
        const std::filesystem::path file = db.empty() ? data / "backend.sqlite" : std::filesystem::path(db);
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) throw server::StorageError("cannot create the folder of " + file.string() + ": " + ec.message());
        storage = std::make_shared<server::SqliteStorage>(file);
    }
    server::BackendSeed::EnsureDefaults(*storage, Now());
    return storage;
}

int Serve(const std::filesystem::path& data, const std::string& db, const std::string& bind, int port,
          const std::filesystem::path& appConfig) {
    const auto [appId, signingKey] = ReadAppConfig(appConfig);
    // The signals are taken by sigwait below, not by whichever server thread they land on.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto storage = OpenStorage(data, db);
    const auto cert = server::SelfSignedCertificate::EnsureIn(data);
    server::BackendServerConfig config;
    config.signingKeys[appId] = signingKey;
    config.certPath = cert.certPath;
    config.keyPath = cert.keyPath;
    server::BackendServer backend(storage, config);
    std::string error;
    if (!backend.Start(bind, port, error)) {
        std::fprintf(stderr, "mergeshire-server: %s\n", error.c_str());
        return kFailed;
    }
    std::cout << json{{"port", backend.Port()}, {"certPath", cert.certPath.string()}}.dump() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    engine::PlatformLog::Info(std::string("[backend] stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    backend.Stop();
    return 0;
}

json CodeJson(const server::GiftCodeRecord& c) {
    return {{"code", c.code},
            {"rewardJson", c.rewardJson},
            {"maxUses", c.maxUses},
            {"uses", c.uses},
            {"perAccountOnce", c.perAccountOnce},
            {"expiresAtUnix", c.expiresAtUnix},
            {"eventEndUnix", c.eventEndUnix},
            {"createdAtUnix", c.createdAtUnix}};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"mergeshire-server: the game backend and its administration"};
    app.require_subcommand(1);
    std::string data;
    std::string db;
    auto addData = [&](CLI::App* cmd) {
        cmd->add_option("--data", data, "backend data folder (the certificate; backend.sqlite unless --db)");
        cmd->add_option("--db", db,
                        "the database: postgresql://user:password@host:port/dbname, or a SQLite file "
                        "(default: <data>/backend.sqlite)");
    };

    std::string bind = "127.0.0.1";
    int port = 8443;
    std::string appConfig = (ExecutableFolder() / "assets/config/pellumsdk_direct_config.json").string();
    auto* serve = app.add_subcommand("serve", "run the HTTPS backend until SIGINT or SIGTERM");
    addData(serve);
    serve->add_option("--bind", bind, "address to listen on");
    serve->add_option("--port", port, "port to listen on (0: a free one)")->check(CLI::Range(0, 65535));
    serve->add_option("--app-config", appConfig, "host configuration file with directGameCenter.appId/appSecret");

    auto* codes = app.add_subcommand("codes", "gift codes");
    codes->require_subcommand(1);
    server::GiftCodeRecord code;
    auto* codesAdd = codes->add_subcommand("add", "create a gift code");
    addData(codesAdd);
    codesAdd->add_option("--code", code.code, "the code players type")->required();
    codesAdd->add_option("--reward-json", code.rewardJson, "the reward text handed to the game")->required();
    codesAdd->add_option("--max-uses", code.maxUses, "uses over all accounts (0: no cap)")
        ->check(CLI::NonNegativeNumber);
    codesAdd->add_flag("--per-account-once", code.perAccountOnce,
                      "kept for older scripts: every code pays each account once");
    codesAdd->add_option("--expires-unix", code.expiresAtUnix, "refused as expired from then on")
        ->check(CLI::NonNegativeNumber);
    codesAdd->add_option("--event-end-unix", code.eventEndUnix, "refused as an ended event from then on")
        ->check(CLI::NonNegativeNumber);
    auto* codesList = codes->add_subcommand("list", "list the gift codes and their uses");
    addData(codesList);

    auto* catalog = app.add_subcommand("catalog", "the store catalogue");
    catalog->require_subcommand(1);
    auto* catalogShow = catalog->add_subcommand("show", "print the catalogue");
    addData(catalogShow);
    std::string catalogFile;
    auto* catalogSet = catalog->add_subcommand("set", "replace the offers (the revision goes up by one)");
    addData(catalogSet);
    catalogSet->add_option("--file", catalogFile, "JSON: the offers array, or an object with \"iap\"")->required();

    auto* accounts = app.add_subcommand("accounts", "player accounts");
    accounts->require_subcommand(1);
    auto* accountsList = accounts->add_subcommand("list", "list the accounts");
    addData(accountsList);
    std::string user;
    auto* linkCode = accounts->add_subcommand("link-code", "print a one-time code for a second device");
    addData(linkCode);
    linkCode->add_option("--user", user, "the account, e.g. u-0001")->required();

    auto* transactions = app.add_subcommand("transactions", "purchase transactions");
    transactions->require_subcommand(1);
    auto* transactionsList = transactions->add_subcommand("list", "list the transactions");
    addData(transactionsList);
    transactionsList->add_option("--user", user, "only this account's");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : kBadInput;
    }

    try {
        // The server keeps its certificate in the data folder, whatever holds the database.
        if (data.empty() && (db.empty() || serve->parsed())) {
            throw InputError(serve->parsed() ? "--data is required" : "--data or --db is required");
        }
        if (serve->parsed()) return Serve(data, db, bind, port, appConfig);

        auto storage = OpenStorage(data, db);
        const int64_t now = Now();
        if (codesAdd->parsed()) {
            if (code.code.empty() || code.code.size() > server::api::MaxGiftCodeLength) {
                throw InputError("--code must have 1 to 128 characters");
            }
            code.createdAtUnix = now;
            if (!storage->AddGiftCode(code)) {
                std::fprintf(stderr, "mergeshire-server: the code %s exists already\n", code.code.c_str());
                return kFailed;
            }
            if (!json::accept(code.rewardJson)) {
                std::fprintf(stderr, "mergeshire-server: note: the reward is not JSON; it is handed over as it is\n");
            }
            std::cout << CodeJson(code).dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        } else if (codesList->parsed()) {
            for (const auto& c : storage->ListGiftCodes()) {
                std::cout << CodeJson(c).dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
            }
        } else if (catalogShow->parsed()) {
            const auto cat = storage->GetCatalog();
            std::cout << json{{"revision", cat.revision}, {"iap", json::parse(cat.iapJson)}}.dump(2) << "\n";
        } else if (catalogSet->parsed()) {
            json offers;
            if (auto error = server::StoreCatalog::ReadOffers(ReadFile(catalogFile, "catalogue file"), offers)) {
                throw InputError("the catalogue file " + catalogFile + " is refused: " + *error);
            }
            const auto revision = storage->SetCatalog(offers.dump(), std::nullopt, now);
            std::cout << json{{"revision", *revision}, {"offers", offers.size()}}.dump() << "\n";
        } else if (accountsList->parsed()) {
            for (const auto& a : storage->ListAccounts(now)) {
                std::cout << json{{"userId", a.userId},
                                  {"createdAtUnix", a.createdAtUnix},
                                  {"devices", a.keyCount},
                                  {"activeSessions", a.activeSessionCount}}
                                 .dump()
                          << "\n";
            }
        } else if (linkCode->parsed()) {
            if (!storage->AccountExists(user)) {
                std::fprintf(stderr, "mergeshire-server: no account %s\n", user.c_str());
                return kFailed;
            }
            const std::string c = server::LinkCode::New();
            const int64_t expires = now + server::api::LinkCodeLifetimeSeconds;
            storage->AddLinkCode(user, server::Sha256Hex(server::LinkCode::Normalize(c)), expires, now);
            std::cout << json{{"userId", user}, {"linkCode", c}, {"expiresAtUnix", expires}}.dump() << "\n";
        } else if (transactionsList->parsed()) {
            for (const auto& t : storage->ListTransactions(user)) {
                std::cout << json{{"transactionKey", t.transactionKey},
                                  {"userId", t.userId},
                                  {"productId", t.productId},
                                  {"clientPurchaseId", t.clientPurchaseId},
                                  {"state", t.state},
                                  {"rewardJson", t.rewardJson},
                                  {"createdAtUnix", t.createdAtUnix},
                                  {"updatedAtUnix", t.updatedAtUnix}}
                                 .dump()
                          << "\n";
            }
        }
        return 0;
    } catch (const InputError& e) {
        std::fprintf(stderr, "mergeshire-server: %s\n", e.what());
        return kBadInput;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mergeshire-server: %s\n", e.what());
        return kFailed;
    }
}
