#pragma once
// A PostgreSQL schema of the run's own, so each configuration starts on empty tables and leaves
// nothing behind in the database it was pointed at; the instances reach it through the URL's
// search_path option.
#include <string>

namespace tools::load_test {

class ScratchSchema {
public:
    // Creates the schema in the database `baseUrl` names. Throws std::runtime_error with the
    // server's message (the URL's password is not part of it) when that fails.
    explicit ScratchSchema(std::string baseUrl);
    // Drops the schema and everything in it.
    ~ScratchSchema();
    ScratchSchema(const ScratchSchema&) = delete;
    ScratchSchema& operator=(const ScratchSchema&) = delete;

    // `baseUrl` with the schema as its search path.
    const std::string& Url() const { return url_; }
    const std::string& Name() const { return name_; }

private:
    std::string baseUrl_;
    std::string name_;
    std::string url_;
};

}  // namespace tools::load_test
