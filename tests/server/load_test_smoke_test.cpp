// The load test itself, run small: a handful of players for a few seconds against the real
// mergeshire-server, over SQLite and, when the suite has a PostgreSQL cluster
// ($MERGESHIRE_TEST_PG_URL), over two instances with one killed mid-load. Its checks (purchases
// delivered once, the capped code paid exactly its cap, cloud copies as acknowledged, no request
// lost silently) must hold, and it must end on its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

std::filesystem::path BuildFolder() {
    // The suite's binary lives in <build>/tests; the tools and the server are built beside it.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LoadTestSmoke, ChecksHoldWithAFewPlayers) {
    const auto tool = BuildFolder() / "tools" / "mergeshire-load-test";
    const auto server = BuildFolder() / "mergeshire-server";
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is not built (ninja mergeshire-load-test)";
    ASSERT_TRUE(std::filesystem::exists(server)) << server << " is not built (ninja mergeshire-server)";

    test_support::TempDir dir{"mergeshire-load-smoke"};
    const char* pg = std::getenv("MERGESHIRE_TEST_PG_URL");
    // The kill run covers two instances over one database as well; a run without the kill would
    // only add CPU time to the suite.
    const std::string configs = pg && *pg ? "sqlite,pg2-kill" : "sqlite";
    // 20 players, 6 of them racing for a code with 3 uses; a bounded wall time for the whole run
    // so a hung run fails here instead of holding the suite.
    const std::string command = "timeout 240 '" + tool.string() + "' --server '" + server.string() +
                                "' --work-dir '" + dir.Path().string() + "' --configs " + configs +
                                " --players 20 --seconds 3 --snapshot-every-ms 500 --think-ms 50 --cap 3"
                                " --cap-players 6 > '" + (dir / "out.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadAll(dir / "out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("checks: all held"), std::string::npos) << output;
    EXPECT_EQ(output.find("CHECK FAILED"), std::string::npos) << output;
    if (configs != "sqlite") {
        EXPECT_NE(output.find("killed (SIGKILL)"), std::string::npos) << output;
    }
}

}  // namespace
