/*
 * Gives its owner a PostgreSQL schema with a random name for as long as the object lives. The
 * constructor creates it and builds a URL that selects it, and the destructor drops it with
 * everything inside.
 */
#include "tools/load_test/scratch_schema.h"

#include <libpq-fe.h>

#include <cstdio>
#include <stdexcept>

#include "engine/core/secure_random.h"

namespace tools::load_test {

namespace {

// One statement on a connection of its own; the error text when it fails, else "".
std::string Execute(const std::string& url, const std::string& sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        // Silences server notices, such as those a cascading drop sends, which libpq would print
        // to stderr.
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        PGresult* r = PQexec(conn, sql.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQerrorMessage(conn);
        PQclear(r);
    }
    // Needed after a failed connection too; the error text was copied before this frees it.
    PQfinish(conn);
    return error;
}

}  // namespace

ScratchSchema::ScratchSchema(std::string baseUrl)
    : baseUrl_(std::move(baseUrl)), name_("load_" + engine::SecureRandom::NewId128Hex().substr(0, 12)) {
    if (const std::string error = Execute(baseUrl_, "CREATE SCHEMA " + name_); !error.empty()) {
        throw std::runtime_error("cannot create the schema " + name_ + ": " + error);
    }
    // %3D is an encoded "=", so the server receives -csearch_path=load_….
    url_ = baseUrl_ + (baseUrl_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + name_;
}

ScratchSchema::~ScratchSchema() {
    if (const std::string error = Execute(baseUrl_, "DROP SCHEMA " + name_ + " CASCADE"); !error.empty()) {
        std::fprintf(stderr, "mergeshire-load-test: the schema %s was not dropped: %s", name_.c_str(), error.c_str());
    }
}

}  // namespace tools::load_test
