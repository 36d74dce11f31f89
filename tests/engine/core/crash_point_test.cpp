// Crash points: the armed point, and only it, kills the process at the chosen hit; a scope names
// the shared writer's points on its own thread only.
#include "engine/core/crash_point.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The child works on its own copy of memory, so all the parent learns comes from the pipe and the
// wait status.
struct Outcome {
    bool killed = false;
    int callsDone = 0;  // calls that returned before the end
};

// Runs the calls in a forked child with the variable set ("" = unset): "p:name" a point,
// "s:step" a scoped point, "+scope" opens a scope, "-" closes the innermost.
Outcome RunCalls(const std::string& setting, const std::vector<std::string>& calls) {
    int fds[2];
    // An outcome with no kill and no calls done fails every case below, so a failed pipe cannot
    // pass for a result.
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (setting.empty()) ::unsetenv("MERGESHIRE_CRASH_POINT");
        else ::setenv("MERGESHIRE_CRASH_POINT", setting.c_str(), 1);
        // Must come after the variable is set and before the first call, so that the calls run
        // under this case's setting.
        engine::ReloadCrashPointForTests();
        std::vector<std::unique_ptr<engine::CrashScope>> scopes;
        for (const std::string& call : calls) {
            if (call.starts_with("p:")) engine::CrashPoint(std::string_view(call).substr(2));
            else if (call.starts_with("s:")) engine::ScopedCrashPoint(std::string_view(call).substr(2));
            else if (call.starts_with("+")) scopes.push_back(std::make_unique<engine::CrashScope>(call.c_str() + 1));
            else scopes.pop_back();
            // Written once the call has returned, so the call that kills leaves no byte, while
            // bytes already in the pipe outlive the child. With "a@2" and the calls p:a, p:b, p:a
            // the count is 2, the index of the killing call.
            if (::write(fds[1], "x", 1) != 1) ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // Reading ends when no write end is open: the parent has just closed its own, and the child's
    // goes with its exit or kill.
    Outcome outcome;
    char byte;
    while (::read(fds[0], &byte, 1) == 1) ++outcome.callsDone;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only SIGKILL counts as a crash point at work; an abort or a plain exit leaves this false.
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return outcome;
}

TEST(CrashPointTest, OnlyTheArmedPointKillsAndOnlyAtItsHit) {
    struct Case {
        const char* name;
        std::string setting;
        std::vector<std::string> calls;
        int killedAt;  // index of the call that kills, -1 for none
    };
    // Indexes 0 and 5 lie outside the scope, 2 and 3 inside it. So save.replaced kills at 5 and
    // delivery.replaced at 3, while save.tmp_written is hit only once, at 0, and has no second
    // hit.
    const std::vector<std::string> scopedWrite = {"s:tmp_written", "+delivery", "s:tmp_written", "s:replaced", "-",
                                                  "s:replaced"};
    const std::vector<Case> cases = {
        {"unset", "", {"p:a", "s:replaced"}, -1},
        {"the first hit", "b", {"p:a", "p:b", "p:b"}, 1},
        {"the second hit, counted for that name only", "a@2", {"p:a", "p:b", "p:a"}, 2},
        {"a prefix or a longer name is another point", "ab", {"p:a", "p:abc", "p:ab"}, 2},
        {"a count that does not read is part of the name", "a@x", {"p:a", "p:a"}, -1},
        {"no zeroth hit", "a@0", {"p:a", "p:a"}, -1},
        {"a count beyond the hits", "a@3", {"p:a", "p:a"}, -1},
        {"a scoped step outside any scope is the save's", "save.replaced", scopedWrite, 5},
        {"a scoped step inside its scope", "delivery.replaced", scopedWrite, 3},
        {"a scoped step counts in its scope only", "save.tmp_written@2", scopedWrite, -1},
        {"an inner scope shadows the outer one and gives it back",
         "delivery.replaced",
         {"+delivery", "+receipt", "s:replaced", "-", "s:replaced"},
         4},
        {"a plain point of the same text as a scoped one", "delivery.replaced", {"p:delivery.replaced"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunCalls(c.setting, c.calls);
        EXPECT_EQ(outcome.killed, c.killedAt >= 0);
        EXPECT_EQ(outcome.callsDone, c.killedAt >= 0 ? c.killedAt : static_cast<int>(c.calls.size()));
    }
}

TEST(CrashPointTest, AScopeNamesThePointsOfItsOwnThreadOnly) {
    EXPECT_EQ(engine::CrashScope::Current(), "save");
    {
        engine::CrashScope scope("delivery");
        EXPECT_EQ(engine::CrashScope::Current(), "delivery");
        std::string_view elsewhere;
        // Runs while this thread's scope is still open; the join makes sure the result is written
        // before it is compared.
        std::thread([&] { elsewhere = engine::CrashScope::Current(); }).join();
        EXPECT_EQ(elsewhere, "save");
    }
    EXPECT_EQ(engine::CrashScope::Current(), "save");
}

}  // namespace
