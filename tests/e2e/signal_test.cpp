// A polite kill (Ctrl+C, a closed terminal, a session ending) quits the normal way: what changed
// is saved. One copy of the game runs per data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "e2e/game_process.h"

using nlohmann::json;

namespace {

// Waits for the start and closes the welcome, so that the next taps reach the board.
::testing::AssertionResult StartAndCloseWelcome(e2e::LiveGame& game) {
    std::vector<json> replies;
    replies.push_back(game.Ask({{"cmd", "wait"}, {"seconds", 3.2}}));
    if (!replies[0].value("ok", false)) return ::testing::AssertionFailure() << "no start: " << replies[0].dump();
    for (const auto& command : e2e::CloseWelcome()) replies.push_back(game.Ask(command));
    return e2e::ClosedWelcome(replies, 1);
}

bool MergeWasSaved(const std::string& dataDir) {
    auto again = e2e::RunGame({dataDir}, {{{"cmd", "wait"}, {"seconds", 3.2}}, {{"cmd", "state"}}, {{"cmd", "quit"}}});
    if (again.exitCode != 0 || again.replies.size() < 2) return false;
    for (const auto& c : again.replies[1]["board"]["cells"])
        if (c["x"] == 1 && c["y"] == 0) return c["typeId"].is_null();
    return false;
}

}  // namespace

TEST(Signals, EveryPoliteStopSignalSavesTheBoardBeforeTheGameEnds) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(strsignal(sig));
        e2e::ScratchDir dir;
        {
            e2e::LiveGame game(dir.path);
            ASSERT_GT(game.pid, 0);
            ASSERT_TRUE(StartAndCloseWelcome(game));
            ASSERT_TRUE(game.Ask({{"cmd", "dragCell"}, {"from", {1, 0}}, {"to", {2, 0}}}).value("ok", false));
            // No quit command: the process is told to stop while it waits for the next line.
            kill(game.pid, sig);
            EXPECT_EQ(game.Wait(), 0) << "ended by the signal instead of quitting";
        }
        EXPECT_TRUE(MergeWasSaved(dir.path)) << "the merge was not saved";
    }
}

TEST(Signals, AReaderThatGoesAwayDoesNotKillTheGame) {
    e2e::ScratchDir dir;
    e2e::LiveGame game(dir.path);
    ASSERT_GT(game.pid, 0);
    ASSERT_TRUE(StartAndCloseWelcome(game));
    game.CloseOutput();  // its answers now go into a broken pipe
    game.Ask({{"cmd", "dragCell"}, {"from", {1, 0}}, {"to", {2, 0}}});
    game.CloseInput();  // the end of the commands ends the run
    EXPECT_EQ(game.Wait(), 0);
    EXPECT_TRUE(MergeWasSaved(dir.path));
}

TEST(Signals, ASecondCopyOnTheSameDataFolderRefusesToStart) {
    e2e::ScratchDir dir;
    e2e::LiveGame first(dir.path);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(StartAndCloseWelcome(first));
    ASSERT_TRUE(first.Ask({{"cmd", "dragCell"}, {"from", {1, 0}}, {"to", {2, 0}}}).value("ok", false));

    auto second = e2e::RunGame({dir.path}, {{{"cmd", "wait"}, {"seconds", 1}}, {{"cmd", "quit"}}});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.replies.empty());
    EXPECT_NE(second.stderrText.find("another copy of the game is already running"), std::string::npos)
        << second.stderrText;

    ASSERT_TRUE(first.Ask({{"cmd", "quit"}}).value("ok", false));
    EXPECT_EQ(first.Wait(), 0);
    // The first copy's progress is whole, and the folder is free again.
    EXPECT_TRUE(MergeWasSaved(dir.path));
}
