// A game killed at any moment while it saves: the next start must find a complete save that was
// really written, and never one older than a verified commit that had already returned.
//
// The test binary re-runs itself as the writer: with the two variables below set, a global test
// environment turns the child into a save loop before any test runs. The parent kills it with
// SIGKILL at seeded random moments and inspects the folder between kills.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/worker_pool.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_manager.h"
#include "game/save/log_capture.h"
#include "probe_save.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using reliability::ProbeSave;
using reliability::ProbeText;

constexpr const char* kFolderVar = "MERGESHIRE_SAVE_CRASH_FOLDER";
constexpr const char* kJournalVar = "MERGESHIRE_SAVE_CRASH_JOURNAL";
// The child tells the parent it has loaded and is about to write by one byte on this descriptor.
constexpr int kReadyFd = 100;
// Both sides stamp saves with the same standing clock, so a version's text depends on its id only.
constexpr int64_t kClockMillis = 1'767'225'600'000;
// A child that is never killed stops by itself.
constexpr int kChildWriteLimit = 20000;

void AppendLine(int fd, const std::string& line) {
    // A line whose write() returned is in the page cache even if the process dies right after,
    // and a killed process is all this test plays; only a power cut would need an fsync here.
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(4);
}

// The writer: loads what the last run left, then saves ever-larger versions through every path
// of the save manager. Journal lines: "S id" before a save of version id starts, "C id" after a
// verified commit of it returned Committed.
[[noreturn]] void RunWriter(const char* folder, const char* journalPath) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    engine::PlatformLog::SetQuiet(true);
    engine::Time::SetClock(std::make_shared<engine::ManualClock>(kClockMillis));
    const int journal = ::open(journalPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (journal < 0) ::_exit(4);

    // Never destroyed: the process only ever ends by being killed.
    auto* pool = new engine::WorkerPool(2);
    auto* manager = new game::SaveManager(std::make_unique<game::DefaultSaveWrapper>(folder), pool);
    manager->Init("save", {}, nullptr);
    game::SaveFile& file = *manager->defaultFile;
    int64_t id = file.SaveCount();  // every version is saved once, so the count is the id
    if (::write(kReadyFd, "R", 1) != 1) ::_exit(4);
    ::close(kReadyFd);

    for (int i = 0; i < kChildWriteLimit; ++i) {
        ++id;
        reliability::FillProbe(file, id);
        AppendLine(journal, "S " + std::to_string(id));
        switch (id % 5) {
            case 0:
            case 1:
            case 3: manager->Save(true, true); break;  // two of them back to back in the queue
            case 2: manager->Save(true, false); break;
            default: {
                std::string error;
                if (manager->TryCommitDefaultFile(error) != game::AtomicSaveOutcome::Committed) ::_exit(5);
                AppendLine(journal, "C " + std::to_string(id));
            }
        }
        // The parent identifies versions by this text; a child that would write anything else
        // says so by its exit code instead of being killed.
        if (file.ToJson() != ProbeText(id)) ::_exit(6);
    }
    ::_exit(3);
}

class WriterChildEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* folder = std::getenv(kFolderVar);
        const char* journal = std::getenv(kJournalVar);
        if (folder && journal) RunWriter(folder, journal);
    }
};

[[maybe_unused]] ::testing::Environment* const kWriterChild =
    ::testing::AddGlobalTestEnvironment(new WriterChildEnvironment);

struct Journal {
    std::set<int64_t> started;
    int64_t lastCommitted = 0;
};

void ReadJournal(const std::filesystem::path& path, Journal& journal) {
    std::ifstream in(path);
    std::string kind;
    int64_t id = 0;
    while (in >> kind >> id) {
        if (kind == "S") journal.started.insert(id);
        if (kind == "C") journal.lastCommitted = std::max(journal.lastCommitted, id);
    }
}

// Starts the writer on the folder; returns its pid and the read end of its ready pipe.
pid_t SpawnWriter(const std::filesystem::path& folder, const std::filesystem::path& journal, int& readyFd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kFolderVar) + "=" + folder.string());
    env.push_back(std::string(kJournalVar) + "=" + journal.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=SaveCrashTest.*";
    char* argv[] = {self.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kReadyFd);
    // The child's test banner is noise; its standard error stays, for sanitizer reports.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    readyFd = fds[0];
    return pid;
}

// True once the child has sent its ready byte; false when it died first or took too long.
bool WaitReady(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 20000) == 1 && ::read(fd, &byte, 1) == 1;
}

}  // namespace

TEST(SaveCrashTest, AWriterKilledAtAnyMomentLeavesACompleteSaveNoOlderThanItsLastCommit) {
    constexpr int kRounds = 80;
    engine::Time::SetClock(std::make_shared<engine::ManualClock>(kClockMillis));
    LogCapture log;
    test_support::TempDir dir("save-crash");
    const auto folder = dir / "data";
    const auto journalPath = dir / "journal";
    std::mt19937 rng(20260101);
    std::uniform_int_distribution<int> killAfterMicros(0, 40000);

    Journal journal;
    int64_t lastLoaded = 0;
    bool validExisted = false;
    int advancedRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int readyFd = -1;
        const pid_t pid = SpawnWriter(folder, journalPath, readyFd);
        ASSERT_GT(pid, 0);
        const bool ready = WaitReady(readyFd);
        ::close(readyFd);
        if (ready) std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicros(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(ready) << "the writer died before it was ready";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself with exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

        ReadJournal(journalPath, journal);
        log.Clear();
        game::DefaultSaveWrapper wrapper(folder);
        wrapper.Init();
        std::unique_ptr<game::SaveFile> file = wrapper.Load("save");
        ASSERT_TRUE(file);
        if (file->Containers().empty()) {
            // Only allowed before anything was ever saved whole (a half-written first save is
            // then read, logged and dropped).
            EXPECT_FALSE(validExisted) << "a saved game came back empty";
            EXPECT_EQ(journal.lastCommitted, 0);
            if (validExisted) {
                for (const auto& e : log.PlatformErrors()) ADD_FAILURE() << e;
                break;
            }
            continue;
        }
        const std::string text = file->ToJson();
        const int64_t id = file->GetSaveObject<ProbeSave>(reliability::kProbeKey)->Counter;
        ASSERT_TRUE(journal.started.count(id)) << "version " << id << " was never written";
        EXPECT_EQ(text, ProbeText(id)) << "version " << id << " is not complete";
        EXPECT_GE(id, journal.lastCommitted) << "a verified commit was lost";
        EXPECT_GE(id, lastLoaded) << "the save went back in time";
        if (id > lastLoaded) ++advancedRounds;
        lastLoaded = id;
        validExisted = true;
    }
    // The kills must have landed among real writes of every kind for the above to mean much.
    if (!HasFailure()) {
        EXPECT_GT(journal.lastCommitted, 0);
        EXPECT_GE(advancedRounds, kRounds / 4);
    }
    engine::Time::SetClock(nullptr);
}
