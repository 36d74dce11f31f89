// A polite kill (Ctrl+C, a session ending) quits the normal way: what changed is saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

// Sends one command and reads its answer from a game running under a pair of pipes.
json Ask(FILE* in, FILE* out, const json& command) {
    std::fprintf(in, "%s\n", command.dump().c_str());
    std::fflush(in);
    char buf[1 << 16];
    if (!std::fgets(buf, sizeof buf, out)) return json();
    return json::parse(buf, nullptr, false);
}

}  // namespace

TEST(Signals, TermSavesTheBoardBeforeTheGameEnds) {
    e2e::ScratchDir dir;
    int toGame[2], fromGame[2];
    ASSERT_EQ(pipe(toGame), 0);
    ASSERT_EQ(pipe(fromGame), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(toGame[0], 0);
        dup2(fromGame[1], 1);
        close(toGame[1]);
        close(fromGame[0]);
        std::freopen("/dev/null", "w", stderr);
        execl(MERGESHIRE_BINARY, MERGESHIRE_BINARY, "--headless", "--automation", "--data-dir", dir.path.c_str(),
              "--assets", MERGESHIRE_SOURCE_ASSETS, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toGame[0]);
    close(fromGame[1]);
    FILE* in = fdopen(toGame[1], "w");
    FILE* out = fdopen(fromGame[0], "r");
    ASSERT_TRUE(Ask(in, out, {{"cmd", "wait"}, {"seconds", 3.2}}).value("ok", false));
    ASSERT_TRUE(Ask(in, out, {{"cmd", "dragCell"}, {"from", {1, 0}}, {"to", {2, 0}}}).value("ok", false));
    // No quit command: the process is told to stop while it waits for the next line.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(in);
    std::fclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of quitting";
    EXPECT_EQ(WEXITSTATUS(status), 0);

    auto again = e2e::RunGame({dir.path}, {{{"cmd", "wait"}, {"seconds", 3.2}}, {{"cmd", "state"}}, {{"cmd", "quit"}}});
    ASSERT_EQ(again.exitCode, 0);
    const json& board = again.replies.at(1)["board"];
    for (const auto& c : board["cells"])
        if (c["x"] == 1 && c["y"] == 0) EXPECT_TRUE(c["typeId"].is_null()) << "the merge was not saved";
}
