#pragma once
// The two storages the server suites run on: a SQLite file in the test's folder, and a schema of
// its own in the PostgreSQL database that MERGESHIRE_TEST_PG_URL names (scripts/pg_cluster.sh
// starts one). Without that variable the PostgreSQL cases fail in CI (CI=true) and are skipped
// with a message everywhere else, so a run never passes them by without saying so.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/secure_random.h"
#include "server/postgres_storage.h"
#include "server/sqlite_storage.h"

namespace server_test {

enum class StorageKind { Sqlite, Postgres };

inline std::string StorageName(const ::testing::TestParamInfo<StorageKind>& info) {
    return info.param == StorageKind::Sqlite ? "Sqlite" : "Postgres";
}

inline std::string PostgresTestUrl() {
    const char* url = std::getenv("MERGESHIRE_TEST_PG_URL");
    return url ? url : "";
}

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// For a SetUp: stops a PostgreSQL case that has no database, loudly in CI.
#define MERGESHIRE_REQUIRE_STORAGE(kind)                                                                           \
    do {                                                                                                           \
        if ((kind) == ::server_test::StorageKind::Postgres && ::server_test::PostgresTestUrl().empty()) {          \
            if (::server_test::InCi()) {                                                                           \
                FAIL() << "MERGESHIRE_TEST_PG_URL is not set; CI runs every server case on PostgreSQL too "        \
                          "(bash scripts/pg_cluster.sh run -- <command>)";                                         \
            }                                                                                                      \
            GTEST_SKIP() << "PostgreSQL case skipped: MERGESHIRE_TEST_PG_URL is not set "                          \
                            "(bash scripts/pg_cluster.sh run -- <command> sets it)";                               \
        }                                                                                                          \
    } while (0)

// Raw SQL on a PostgreSQL database, to do behind a storage's back what a test needs.
inline void PgExec(const std::string& url, const std::string& sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
    PQclear(r);
    PQfinish(conn);
}

// One test's database: opened as often as the test likes (two servers over one database open it
// twice), removed at the end.
class TestDatabase {
public:
    TestDatabase(StorageKind kind, const std::filesystem::path& folder)
        : kind_(kind), file_(folder / "backend.sqlite") {
        if (kind_ != StorageKind::Postgres) return;
        schema_ = "t_" + engine::SecureRandom::NewId128Hex().substr(0, 16);
        const std::string base = PostgresTestUrl();
        url_ = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_ +
               "&application_name=" + schema_;
        PgExec(base, "CREATE SCHEMA " + schema_);
    }
    ~TestDatabase() {
        if (kind_ == StorageKind::Postgres) PgExec(PostgresTestUrl(), "DROP SCHEMA " + schema_ + " CASCADE");
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    StorageKind Kind() const { return kind_; }
    std::shared_ptr<server::Storage> Open() const {
        if (kind_ == StorageKind::Postgres) return std::make_shared<server::PostgresStorage>(url_);
        return std::make_shared<server::SqliteStorage>(file_);
    }
    // What mergeshire-server's --db takes for this database.
    std::string DbArgument() const { return kind_ == StorageKind::Postgres ? url_ : file_.string(); }
    const std::string& Url() const { return url_; }
    const std::string& Schema() const { return schema_; }
    // Statements the two databases read alike (plain DDL and DML), run on a connection of its own.
    void Exec(const std::string& sql) const {
        if (kind_ == StorageKind::Postgres) {
            PgExec(url_, sql);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

private:
    StorageKind kind_;
    std::filesystem::path file_;
    std::string schema_, url_;
};

}  // namespace server_test

