// Links from the settings page: which are opened, how the desktop opener is started, and that
// nothing it leaves behind outlives it. A stand-in opener on PATH takes the real one's place, so
// no browser is ever started.
#include "engine/platform/open_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Swaps the real launcher for one that only records, for as long as the object lives. The hook
// holds a pointer to this object, so the object must stay where it was built, and the destructor
// has to drop the hook before the members go.
struct LauncherScope {
    std::vector<std::string> launched;
    // What the replaced launcher answers; false plays an opener that does not start.
    bool result = true;
    LauncherScope() {
        engine::SetUrlLauncherForTests([this](const std::string& url) {
            launched.push_back(url);
            return result;
        });
    }
    ~LauncherScope() { engine::SetUrlLauncherForTests(nullptr); }
};

TEST(OpenUrlTest, OnlyWebLinksWithAHostReachTheOpener) {
    test_support::LogCapture log;
    LauncherScope launcher;
    struct Case {
        std::string url;
        bool opened;
    };
    // The last entry gives its length because a plain literal would end at the NUL: 27 characters
    // up to the slash, the NUL, the x and the literal's own terminator make 30.
    const std::vector<Case> cases = {
        {"https://mergeshire.example/help", true},
        {"http://mergeshire.example/privacy?lang=en#top", true},
        {"HTTPS://mergeshire.example/terms", true},
        {"https://mergeshire.example/a?b=$(id)&c='1';d", true},  // no shell, so these are only text
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:help@mergeshire.example", false},
        {"https://", false},
        {"https:///path", false},
        {"mergeshire.example/help", false},
        {"-https://mergeshire.example", false},
        {"https://mergeshire.example/a b", false},
        {"https://mergeshire.example/\nsecond line", false},
        {std::string("https://mergeshire.example/\0x", 30), false},
    };
    // Both records are emptied first, so each link is judged alone: an accepted one reaches the
    // launcher unchanged with no refusal logged, a refused one leaves exactly one log entry and
    // never gets that far.
    for (const auto& c : cases) {
        launcher.launched.clear();
        log.Clear();
        EXPECT_EQ(engine::OpenURL(c.url), c.opened) << c.url;
        EXPECT_EQ(launcher.launched, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
        EXPECT_EQ(log.Find(true, 1, "Refused to open").size(), c.opened ? 0u : 1u) << c.url;
    }
}

TEST(OpenUrlTest, AnOpenerThatDoesNotStartIsLoggedAndHeadlessRunsOnlyRecord) {
    test_support::LogCapture log;
    {
        LauncherScope launcher;
        launcher.result = false;
        EXPECT_FALSE(engine::OpenURL("https://mergeshire.example/help"));
        EXPECT_EQ(log.Find(true, 1, "Could not open https://mergeshire.example/help").size(), 1u);
        // Takes the place of the scope's own hook. An exception from the launcher must come out of
        // OpenURL as a plain false.
        engine::SetUrlLauncherForTests([](const std::string&) -> bool { throw std::runtime_error("no desktop"); });
        EXPECT_FALSE(engine::OpenURL("https://mergeshire.example/help"));
    }
    engine::SetOpenUrlHeadless(true);
    // Only the growth is compared, so links recorded earlier in the same process do not matter.
    const size_t before = engine::OpenedUrls().size();
    EXPECT_TRUE(engine::OpenURL("https://mergeshire.example/terms"));
    ASSERT_EQ(engine::OpenedUrls().size(), before + 1);
    EXPECT_EQ(engine::OpenedUrls().back(), "https://mergeshire.example/terms");
}

// Children of this process that have ended but were not collected.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and the read, and many entries in /proc are not
        // processes; both are passed over.
        if (!std::getline(in, line)) continue;
        // The name in brackets may itself hold spaces or brackets, so the fields are counted from
        // the last one. In "4242 (sh) Z 4200" it is at index 8 and the state at 10, followed by
        // the parent's id.
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 2, "%c %ld", &state, &ppid) == 2 && ppid == getpid() && state == 'Z')
            ++zombies;
    }
    return zombies;
}

// Polls every 10 ms for about five seconds, then looks once more after the last sleep.
template <class F>
bool WaitUntil(F done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class StandInOpener : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because setenv may invalidate the pointer getenv returned.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (dir.Path().string() + ":" + oldPath_).c_str(), 1);
        // Headless mode would only record the link; these tests need a process to be started.
        engine::SetOpenUrlHeadless(false);
    }
    void TearDown() override {
        engine::SetOpenUrlHeadless(true);
        setenv("PATH", oldPath_.c_str(), 1);
    }
    // An opener that writes how many arguments it got and the first one, then exits with `code`.
    void Install(int code) {
        const auto script = dir / "xdg-open";
        // The arguments go to a temporary name and are then renamed, so a reader that sees the
        // final file sees all of it. The stream is a temporary object, closed at the end of this
        // statement, before anything runs the script.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << (dir / "args.tmp").string()
                              << "' && mv '" << (dir / "args.tmp").string() << "' '" << Out().string() << "'\nexit "
                              << code << "\n";
        chmod(script.c_str(), 0755);
    }
    std::filesystem::path Out() const { return dir / "args"; }
    std::string ReadOut() const {
        std::ifstream in(Out());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test_support::TempDir dir{"open-url"};
    std::string oldPath_;
};

TEST_F(StandInOpener, TheLinkArrivesAsOneUntouchedArgumentAndTheOpenerIsCollected) {
    test_support::LogCapture log;
    Install(0);
    const std::string url = "https://mergeshire.example/help?q=$(touch%20x)&r='1';`id`";
    EXPECT_TRUE(engine::OpenURL(url));
    // The opener runs on its own, so its file may appear only after OpenURL has returned.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(Out()); }));
    EXPECT_EQ(ReadOut(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    EXPECT_TRUE(WaitUntil([] { return ZombieChildren() == 0; }));
    EXPECT_TRUE(log.Find(true, 1).empty());
}

TEST_F(StandInOpener, AnOpenerThatFailsIsLoggedAndCollected) {
    test_support::LogCapture log;
    Install(3);
    // True means only that the opener was started. Its exit code 3 is known later and shows up in
    // the log alone, hence the wait.
    EXPECT_TRUE(engine::OpenURL("https://mergeshire.example/terms"));
    EXPECT_TRUE(WaitUntil([&] { return !log.Find(true, 1, "The desktop opener (xdg-open) could not open").empty(); }));
    EXPECT_TRUE(WaitUntil([] { return ZombieChildren() == 0; }));
}

TEST_F(StandInOpener, NoOpenerOnTheSystemIsAWarningNotACrash) {
    test_support::LogCapture log;
    setenv("PATH", dir.Path().string().c_str(), 1);  // an empty folder: nothing named xdg-open
    EXPECT_FALSE(engine::OpenURL("https://mergeshire.example/help"));
    EXPECT_EQ(log.Find(true, 1, "Cannot start the desktop opener (xdg-open)").size(), 1u);
}

}  // namespace
