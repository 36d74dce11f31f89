// The mergeshire-server program itself, run as a child process from the build folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "backend_fixture.h"

namespace {

using nlohmann::json;
using namespace server_test;

std::filesystem::path ServerBinary() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path().parent_path() / "mergeshire-server";
}

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the program to its end; it is never waited on without a bound.
ProgramRun RunServer(const std::vector<std::string>& args) {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    const std::string binary = ServerBinary().string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && poll(fds, 2, 30'000) > 0) {
        for (auto& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(f.fd, buf, sizeof buf);
            if (n <= 0) {
                close(f.fd);
                f.fd = -1;
                --open;
            } else {
                (f.fd == fds[0].fd ? run.out : run.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<json> Lines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
    return lines;
}

// Every command over both storages: with PostgreSQL, each command that names the data folder also
// gets --db with the test's database.
class ServerCliTest : public ::testing::TestWithParam<StorageKind> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(ServerBinary()))
            GTEST_SKIP() << "mergeshire-server is not built next to the tests";
        MERGESHIRE_REQUIRE_STORAGE(GetParam());
        db_ = std::make_unique<TestDatabase>(GetParam(), dir_.Path());
    }
    std::vector<std::string> WithDb(std::vector<std::string> args) const {
        if (GetParam() == StorageKind::Postgres && std::find(args.begin(), args.end(), "--data") != args.end()) {
            args.insert(args.end(), {"--db", db_->Url()});
        }
        return args;
    }
    ProgramRun Run(const std::vector<std::string>& args) const { return RunServer(WithDb(args)); }

    test_support::TempDir dir_{"mergeshire-cli"};
    std::string data_ = (dir_ / "data").string();
    std::unique_ptr<TestDatabase> db_;
};
INSTANTIATE_TEST_SUITE_P(Storages, ServerCliTest, ::testing::Values(StorageKind::Sqlite, StorageKind::Postgres),
                         StorageName);

// The URL's password stays out of what the program prints when the database cannot be reached.
TEST(ServerCliUrlTest, AnUnreachableDatabaseIsNamedWithoutItsPassword) {
    if (!std::filesystem::exists(ServerBinary())) GTEST_SKIP() << "mergeshire-server is not built next to the tests";
    ProgramRun r = RunServer({"codes", "list", "--db", "postgresql://game:pw-not-shown@127.0.0.1:1/nothing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("127.0.0.1:1/nothing"), std::string::npos) << r.err;
    EXPECT_EQ((r.out + r.err).find("pw-not-shown"), std::string::npos) << r.err;
}

TEST_P(ServerCliTest, AdministrationCommands) {
    ProgramRun added = Run({"codes", "add", "--data", data_, "--code", "SPRING", "--reward-json", R"({"1":20})",
                                  "--max-uses", "100", "--per-account-once", "--expires-unix", "1900000000"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    ProgramRun again = Run({"codes", "add", "--data", data_, "--code", "SPRING", "--reward-json", "{}"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("SPRING exists already"), std::string::npos) << again.err;
    ProgramRun listed = Run({"codes", "list", "--data", data_});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    bool found = false;
    for (const auto& c : Lines(listed.out)) {
        if (c.value("code", "") != "SPRING") continue;
        found = true;
        EXPECT_EQ(c["maxUses"], 100);
        EXPECT_EQ(c["perAccountOnce"], true);
        EXPECT_EQ(c["expiresAtUnix"], 1900000000);
    }
    EXPECT_TRUE(found) << listed.out;

    const auto catalog = dir_ / "catalog.json";
    std::ofstream(catalog) << json{{"iap", json::array({{{"productId", "gems_9"},
                                                         {"priceUsd", "0.49"},
                                                         {"rewards", {{"1", 9}}},
                                                         {"badge", ""},
                                                         {"sortOrder", 0},
                                                         {"iconKey", "gems_s"}}})}}
                                  .dump();
    ProgramRun set = Run({"catalog", "set", "--data", data_, "--file", catalog.string()});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(Lines(set.out).at(0)["revision"], 2);
    ProgramRun shown = Run({"catalog", "show", "--data", data_});
    EXPECT_EQ(json::parse(shown.out)["iap"][0]["productId"], "gems_9");

    ProgramRun link = Run({"accounts", "link-code", "--data", data_, "--user", "u-0001"});
    EXPECT_EQ(link.exitCode, 1);
    EXPECT_NE(link.err.find("no account u-0001"), std::string::npos) << link.err;
    EXPECT_EQ(Run({"accounts", "list", "--data", data_}).out, "");
    EXPECT_EQ(Run({"transactions", "list", "--data", data_, "--user", "u-0001"}).exitCode, 0);
    // --db chose where it all went: no file in the data folder when it named PostgreSQL.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::path(data_) / "backend.sqlite"),
              GetParam() == StorageKind::Sqlite);
}

TEST_P(ServerCliTest, BadInputIsRefusedWithExitCodeTwo) {
    const auto badCatalog = dir_ / "bad.json";
    std::ofstream(badCatalog) << R"([{"productId":"x","priceUsd":1}])";
    const auto notJson = dir_ / "not.json";
    std::ofstream(notJson) << "{";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"codes"},
        {"codes", "add", "--data", data_, "--code", "X"},
        {"codes", "add", "--data", data_, "--code", "X", "--reward-json", "{}", "--max-uses", "-1"},
        {"codes", "add", "--data", data_, "--code", std::string(129, 'X'), "--reward-json", "{}"},
        {"catalog", "set", "--data", data_, "--file", badCatalog.string()},
        {"catalog", "set", "--data", data_, "--file", notJson.string()},
        {"catalog", "set", "--data", data_, "--file", (dir_ / "missing.json").string()},
        {"serve", "--data", data_, "--app-config", notJson.string()},
        {"serve", "--data", data_, "--port", "70000"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a.substr(0, 20) + " ";
        ProgramRun r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << shown << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << shown;
    }
}

TEST_P(ServerCliTest, ServeListensWithTheAppsCredentialAndStopsOnSigterm) {
    const auto config = dir_ / "config.json";
    std::ofstream(config) << json{{"directGameCenter", {{"appId", kAppId}, {"appSecret", kAppSecret}}}}.dump();
    int outPipe[2];
    ASSERT_EQ(pipe(outPipe), 0);
    const std::string binary = ServerBinary().string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        close(outPipe[0]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        const auto args = WithDb({"serve", "--data", data_, "--port", "0", "--app-config", config.string()});
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd p{outPipe[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 30'000), 1) << "no listening line";
        char buf[512];
        const ssize_t n = read(outPipe[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << "the server ended before listening";
        line.append(buf, static_cast<size_t>(n));
    }
    close(outPipe[0]);
    const json listening = json::parse(line);
    const int port = listening["port"];
    const std::filesystem::path cert = listening["certPath"].get<std::string>();
    EXPECT_EQ(cert, std::filesystem::path(data_) / "cert.pem");

    {
        auto client = TrustingClient(port, cert);
        const int64_t now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        Answer legal = SendSigned(*client, now, "GET", server::api::Route::Legal);
        EXPECT_EQ(legal.status, 200) << legal.body.dump();
        EXPECT_EQ(SendSigned(*client, now, "GET", server::api::Route::Legal, "", "", {.secret = "wrong"}).Code(),
                  "SIGNATURE_INVALID");
    }

    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
        poll(nullptr, 0, 100);  // a bounded wait for the child's exit, not for game time
    }
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the server did not stop on SIGTERM";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
