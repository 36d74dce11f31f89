/*
 * Checks where the data folder lands for an absolute, relative, empty or unset XDG_DATA_HOME, and
 * that a folder lock shuts out a second process. The path test changes the process environment
 * through a guard object that puts it back. The lock test forks, so the two contenders are
 * separate processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/core/folder_lock.h"
#include "engine/core/paths.h"
#include "support/temp_dir.h"

namespace {

// Sets (or clears) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string before the change, since setenv or unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Borrowed, not copied: the name must outlive the object, as the literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Paths, TheDataFolderFollowsAnAbsoluteXdgDataHomeAndIgnoresARelativeOne) {
    struct Case {
        std::optional<std::string> xdg;
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/games", "/srv/games/mergeshire"},
        {"relative/dir", "/home/rosie/.local/share/mergeshire"},
        {"", "/home/rosie/.local/share/mergeshire"},
        {std::nullopt, "/home/rosie/.local/share/mergeshire"},
    };
    ScopedEnv home("HOME", "/home/rosie");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)"));
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(engine::Paths::DefaultDataFolder("mergeshire"), std::filesystem::path(c.expected));
    }
}

TEST(FolderLock, OneHolderAtATimeAcrossProcessesAndFreeAgainWhenReleased) {
    test_support::TempDir dir;
    engine::FolderLock lock;
    std::string error;
    ASSERT_TRUE(lock.TryAcquire(dir.Path(), &error)) << error;

    // Another process is refused while this one holds it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        engine::FolderLock other;
        std::string why;
        // The child reports through its exit code: 0 got the lock, 3 refused as already running, 4
        // refused otherwise. _exit skips the test runner's exit handlers, which belong to the
        // parent.
        _exit(other.TryAcquire(dir.Path(), &why) ? 0 : why.find("already running") != std::string::npos ? 3 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);

    lock.Release();
    engine::FolderLock again;
    EXPECT_TRUE(again.TryAcquire(dir.Path(), &error)) << error;
}

}  // namespace
