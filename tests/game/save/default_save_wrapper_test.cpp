/*
 * Drives the file-based save wrapper against a real temporary folder, through a file system that
 * records its calls and can make chosen ones fail. A test puts files in place directly, injects
 * faults, calls the wrapper, and then compares the returned outcome, the error text, the log and
 * the exact list of files left behind. Verified writes are covered by a table of named failures
 * and by a sweep that fails each call in turn; after that come loading, recovery, damaged files,
 * links, plain writes and deletion. Two sample saves with different save counts show which version
 * was read. The last test covers the wrapper that stores nothing.
 */
#include "game/save/default_save_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <sys/stat.h>

#include "engine/core/time.h"
#include "game/save/simple_value_saves.h"
#include "game/save/webgl_save_wrapper.h"
#include "log_capture.h"
#include "support/failing_file_system.h"
#include "support/temp_dir.h"

namespace {

using game::AtomicSaveOutcome;
using test_support::Fault;
using test_support::FaultMode;
using test_support::FsCall;

// What an earlier version of the game would have left: the text of a real save.
const std::string kOld = R"({"containers":[{"key":"Zone","json":"{\"CurrentZoneId\":\"meadow\"}"}],)"
                         R"("lastSavedUnix":1767225600,"saveCount":3})";
// Differs from the old text in its save count, 4 against 3, so SaveCount() alone tells which of
// the two a load has read.
const std::string kNew =
    R"({"containers":[{"key":"Zone","json":"{\"CurrentZoneId\":\"harbour\"}"},)"
    R"({"key":"MergeGrid","json":"{\"Cells\":[{\"X\":0,\"Y\":0,\"TypeId\":\"Wood\",\"Grade\":2,\"IsHalfLocked\":false,)"
    R"(\"IsLocked\":false,\"CustomData\":null}]}"},{"key":"currency:0","json":"{\"amount\":125}"},)"
    R"({"key":"CurrencyProduct_gems_small","json":"{\"value\":true}"}],"lastSavedUnix":1767229200,"saveCount":4})";

// Set-aside copies are named by the second the clock shows.
constexpr int64_t kNowMillis = 1'767'225'600'000;
// The manual clock stands at 1767225600000 ms, which is second 1767225600. Further copies made
// within the same second get -2, -3 and so on at the end.
const std::string kDamaged = "save.save.damaged-1767225600";

// Builds the text an injected fault has in Describe(). Eio(FsCall::Delete, "save.save") gives
// "EIO: Input/output error (injected: Delete 'save.save')". Log lines carry the same message
// without the leading kind.
std::string Injected(const char* kind, const char* what, FsCall call, const std::string& file) {
    return std::string(kind) + ": " + what + " (injected: " + test_support::ToString(call) + " '" + file + "')";
}
std::string Eio(FsCall call, const std::string& file) { return Injected("EIO", "Input/output error", call, file); }

// Durability of a commit: the folder was synced after the last rename or replace took effect.
bool SyncedAfterLastMove(const std::vector<std::string>& trace) {
    // Both start at -1, so a trace without any move is not durable. With a rename at index 5, a
    // folder sync at index 6 makes the result true and one at index 4 does not.
    int lastMove = -1, lastSync = -1;
    for (int i = 0; i < static_cast<int>(trace.size()); ++i) {
        // A move marked as faulty still counts, because a call that reports failure may have taken
        // effect on the disk.
        if (trace[i].starts_with("Rename") || trace[i].starts_with("Replace")) lastMove = i;
        // A folder sync that failed promises nothing, so only one without the fault mark counts.
        if (trace[i].starts_with("SyncDirectory") && !trace[i].ends_with("<- fault")) lastSync = i;
    }
    return lastMove >= 0 && lastSync > lastMove;
}

// Gives each test its own folder, an initialised wrapper and a clock that stands still, so that
// the names of set-aside copies can be predicted.
class SaveWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::SetClock(std::make_shared<engine::ManualClock>(kNowMillis));
        wrapper.Init();
    }
    // The clock is shared by the whole process, so the manual one must not stay behind for later
    // tests.
    void TearDown() override { engine::Time::SetClock(nullptr); }

    std::filesystem::path P(const std::string& name) const { return dir / name; }
    // Writes to the disk directly, not through the failing file system, so it neither uses up an
    // injected fault nor shows in the trace or the call counts.
    void Put(const std::string& name, std::string_view content) const {
        std::ofstream out(P(name), std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    // Keeps a missing file (nullopt) apart from an empty one (""). The tests need the difference,
    // since an empty payload is a valid write.
    std::optional<std::string> Get(const std::string& name) const {
        std::ifstream in(P(name), std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream s;
        // For an empty file this sets the fail bit of s, as nothing was copied, but str() still
        // returns the empty text.
        s << in.rdbuf();
        return s.str();
    }
    // Lists every entry, folders and FIFOs included. A directory iterator gives no fixed order, so
    // the names are sorted and expected lists must be written in sorted order.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    void RemoveAll() const {
        // Goes over a finished list of names, so nothing is removed while the folder is being
        // iterated. An entry may itself be a folder, hence remove_all.
        for (const auto& name : Files()) std::filesystem::remove_all(P(name));
    }
    std::string DirName() const { return dir.Path().filename().string(); }

    // The wrapper is built from the folder and the file system, so both have to be declared before
    // it. The test keeps its own share of the file system to inject faults and read the trace.
    test_support::TempDir dir;
    std::shared_ptr<test_support::FailingFileSystem> fs = std::make_shared<test_support::FailingFileSystem>();
    game::DefaultSaveWrapper wrapper{dir.Path(), fs};
};

// The two writes take different paths: with no final file the temporary one is renamed into place,
// while an existing final file is replaced and kept as .bak.
TEST_F(SaveWrapperTest, AVerifiedWriteLeavesTheFinalFileAndKeepsThePreviousVersionAsBackup) {
    std::string error;
    EXPECT_EQ(wrapper.TrySaveVerified("save", kOld, error), AtomicSaveOutcome::Committed);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.save"}));  // no .tmp, no .bak
    EXPECT_EQ(Get("save.save"), kOld);
    EXPECT_TRUE(SyncedAfterLastMove(fs->Trace()));
    // Folder syncs are counted under their own call, so this one is the sync of the temporary
    // file.
    EXPECT_EQ(fs->Calls(FsCall::Sync), 1);  // the data itself was forced to the device

    EXPECT_EQ(wrapper.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Committed);
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.save", "save.save.bak"}));
    EXPECT_EQ(Get("save.save"), kNew);
    EXPECT_EQ(Get("save.save.bak"), kOld);
    // The trace still holds the first write too, but only the last move counts, so the folder must
    // have been synced again after the replace.
    EXPECT_TRUE(SyncedAfterLastMove(fs->Trace()));

    // An empty payload is accepted at this level.
    EXPECT_EQ(wrapper.TrySaveVerified("empty", std::string_view(), error), AtomicSaveOutcome::Committed);
    EXPECT_EQ(Get("empty.save"), "");
}

TEST_F(SaveWrapperTest, AVerifiedWriteRefusesAMissingPayloadOrAnUninitialisedWrapper) {
    // Starts with leftover text to show that a failure overwrites whatever the caller's string
    // held.
    std::string error = "stale";
    EXPECT_EQ(wrapper.TrySaveVerified("save", std::nullopt, error), AtomicSaveOutcome::Failed);
    EXPECT_EQ(error, "payload is null");

    game::DefaultSaveWrapper uninitialised(dir.Path(), fs);
    EXPECT_EQ(uninitialised.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Failed);
    EXPECT_EQ(error, "save wrapper is not initialized");
    EXPECT_TRUE(Files().empty());
    // Both wrappers share this file system, so each refusal came before any file call, and Init()
    // made none either.
    EXPECT_EQ(fs->TotalCalls(), 0);
}

// What save.save holds after the write: the old text, the new text, or no such file.
enum class Final { Old, New, Absent };
// What save.save holds before the write. Payload means that the very text about to be written is
// already there.
enum class Before { None, Old, Payload };

// One row of the failure table: the disk before, the faults, and everything that must be true
// afterwards. The files are listed in the sorted order that Files() returns.
struct OutcomeCase {
    const char* name;
    Before before;
    std::vector<Fault> faults;
    AtomicSaveOutcome outcome;
    std::string error;  // "{dir}" stands for the data folder's name
    Final final;
    std::vector<std::string> files;
    // Runs before every file call, to change the disk at an exact moment.
    std::function<void(FsCall, const std::filesystem::path&)> hook;
};

// Describes a fault on the nth matching call and the ones after it, times in all; a times of 0
// goes on for ever. An empty suffix matches any file. The suffix "save.save" does not match
// save.save.tmp, so final and temporary file can be failed separately.
Fault F(FsCall call, FaultMode mode = FaultMode::Fail, std::string suffix = {}, int nth = 1, int times = 1) {
    Fault f;
    f.call = call;
    f.mode = mode;
    f.fileNameSuffix = std::move(suffix);
    f.nth = nth;
    f.times = times;
    return f;
}

class SaveWrapperOutcomeTest : public SaveWrapperTest {
protected:
    // Plays one row on an emptied folder, then writes once more without faults from whatever state
    // the row left.
    void Run(const OutcomeCase& c) {
        SCOPED_TRACE(c.name);
        RemoveAll();
        // Drops the faults, trace and counts of the previous row, which would otherwise reach into
        // this one.
        fs->Reset();
        if (c.before == Before::Old) Put("save.save", kOld);
        if (c.before == Before::Payload) Put("save.save", kNew);
        for (const auto& f : c.faults) fs->Inject(f);
        if (c.hook) fs->OnCall(c.hook);

        std::string error;
        const AtomicSaveOutcome outcome = wrapper.TrySaveVerified("save", kNew, error);
        // The hook has to go before the second write below, or it would change the disk there as
        // well.
        fs->OnCall(nullptr);
        std::string trace;
        for (const auto& line : fs->Trace()) trace += "\n  " + line;
        std::string expected = c.error;
        // Replaces each "{dir}", five characters long, until none is left. The temporary folder's
        // name is known only at run time, so the table cannot contain it.
        for (size_t at; (at = expected.find("{dir}")) != std::string::npos;) expected.replace(at, 5, DirName());

        EXPECT_EQ(outcome, c.outcome) << game::ToString(outcome) << " " << error << trace;
        EXPECT_EQ(error, expected) << trace;
        switch (c.final) {
            case Final::Old: EXPECT_EQ(Get("save.save"), kOld); break;
            case Final::New: EXPECT_EQ(Get("save.save"), kNew); break;
            case Final::Absent: EXPECT_EQ(Get("save.save"), std::nullopt); break;
        }
        EXPECT_EQ(Files(), c.files) << trace;
        // A row whose fault matched no call would pass as a plain write, so the fault must really
        // have struck.
        EXPECT_TRUE(fs->Fired());

        // Whatever happened, the next save writes a good file.
        fs->Reset();
        EXPECT_EQ(wrapper.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Committed) << error;
        EXPECT_EQ(Get("save.save"), kNew);
        // Some rows leave a temporary file behind; the next good write has to use it up or clear
        // it away.
        EXPECT_EQ(Get("save.save.tmp"), std::nullopt);
    }
};

// Failed means that the previous state is still there or was put back, and RollbackFailed that
// this could not be done. Committed with an error text means that a call failed but the payload
// was found in place afterwards.
TEST_F(SaveWrapperOutcomeTest, EveryFailureEndsInItsOutcomeErrorTextAndDiskState) {
    using O = AtomicSaveOutcome;
    // Part of the data reaches the temporary file before the error, as on a disk that runs full.
    Fault diskFull = F(FsCall::Write, FaultMode::Partial);
    diskFull.error = engine::FileStatus::Failure("ENOSPC", "No space left on device");
    // Two short reads in a row, so that a second look at the final file does not find the payload
    // either and the write has to be undone.
    const Fault finalShortReads = F(FsCall::Read, FaultMode::Partial, "save.save", 1, 2);
    // With a single failure the write recovers, as one row below shows. Failing every time forces
    // the rollback, and the error then holds two sync failures joined by "; ".
    const Fault dirSyncAlwaysFails = F(FsCall::SyncDirectory, FaultMode::Fail, {}, 1, 0);
    const std::string tmp = "save.save.tmp";
    // A folder sync is reported under the name of the data folder, hence the placeholder that Run
    // fills in.
    const std::string dirSync = Eio(FsCall::SyncDirectory, "{dir}");

    const std::vector<OutcomeCase> cases = {
        {"temp file cannot be opened", Before::Old, {F(FsCall::Open)}, O::Failed, Eio(FsCall::Open, tmp), Final::Old,
         {"save.save"}},
        {"disk fills up while writing", Before::Old, {diskFull}, O::Failed,
         "ENOSPC: No space left on device (injected: Write 'save.save.tmp')", Final::Old, {"save.save"}},
        {"flush to the device fails", Before::None, {F(FsCall::Sync)}, O::Failed, Eio(FsCall::Sync, tmp),
         Final::Absent, {}},
        {"close fails", Before::Old, {F(FsCall::Close)}, O::Failed, Eio(FsCall::Close, tmp), Final::Old,
         {"save.save"}},
        {"data folder cannot be created", Before::None, {F(FsCall::CreateDirectories)}, O::Failed,
         Eio(FsCall::CreateDirectories, "{dir}"), Final::Absent, {}},
        {"temp file reads back short", Before::Old, {F(FsCall::Read, FaultMode::Partial, ".tmp")}, O::Failed,
         "temp file read-back mismatch", Final::Old, {"save.save"}},
        {"temp file cannot be read back", Before::None, {F(FsCall::Read, FaultMode::Fail, ".tmp")}, O::Failed,
         "temp file read-back mismatch", Final::Absent, {}},
        {"replace refused", Before::Old, {F(FsCall::Replace)}, O::Failed, Eio(FsCall::Replace, tmp), Final::Old,
         {"save.save"}},
        {"replace loses the final file", Before::Old, {F(FsCall::Replace, FaultMode::Partial)}, O::RollbackFailed,
         "pre-image lost: final file is missing after a failed replace (" + Eio(FsCall::Replace, tmp) + ")",
         Final::Absent, {"save.save.tmp"}},
        {"replace done but reported failed", Before::Old, {F(FsCall::Replace, FaultMode::FailAfter)}, O::Committed,
         "recovered: payload is already on disk (" + Eio(FsCall::Replace, tmp) + ")", Final::New,
         {"save.save", "save.save.bak"}},
        {"payload already on disk before the write", Before::Payload, {F(FsCall::Open)}, O::Committed,
         "recovered: payload is already on disk (" + Eio(FsCall::Open, tmp) + ")", Final::New, {"save.save"}},
        {"rename refused", Before::None, {F(FsCall::Rename)}, O::Failed, Eio(FsCall::Rename, tmp), Final::Absent, {}},
        {"rename done but reported failed", Before::None, {F(FsCall::Rename, FaultMode::FailAfter)}, O::Committed,
         "recovered: payload is already on disk (" + Eio(FsCall::Rename, tmp) + ")", Final::New, {"save.save"}},
        {"folder sync fails once", Before::Old, {F(FsCall::SyncDirectory)}, O::Committed,
         "recovered: payload is already on disk (" + dirSync + ")", Final::New, {"save.save", "save.save.bak"}},
        // The new file is in place but cannot be made durable: that is no commit, so the previous
        // version is put back.
        {"folder sync keeps failing", Before::Old, {dirSyncAlwaysFails}, O::Failed, dirSync + "; " + dirSync,
         Final::Old, {"save.save", "save.save.bak"}},
        {"folder sync keeps failing, no previous file", Before::None, {dirSyncAlwaysFails}, O::Failed,
         dirSync + "; " + dirSync, Final::Absent, {}},
        {"final file reads back short", Before::Old, {finalShortReads}, O::Failed, "final file read-back mismatch",
         Final::Old, {"save.save", "save.save.bak"}},
        {"final file reads back short and the backup cannot be copied", Before::Old,
         {finalShortReads, F(FsCall::Copy)}, O::RollbackFailed,
         "rollback failed: " + Eio(FsCall::Copy, "save.save.bak") + " (final file read-back mismatch)", Final::New,
         {"save.save", "save.save.bak"}},
        {"final file reads back short and the backup is gone", Before::Old, {finalShortReads}, O::RollbackFailed,
         "rollback failed: backup file is missing (final file read-back mismatch)", Final::New, {"save.save"},
         [](FsCall call, const std::filesystem::path& p) {
             // The backup exists only once the replace has happened, so it cannot be missing from
             // the start. It is removed when the final file is read back, just before the rollback
             // would need it.
             if (call == FsCall::Read && p.filename() == "save.save") std::filesystem::remove(p.string() + ".bak");
         }},
        {"final file reads back short, no previous file", Before::None, {finalShortReads}, O::Failed,
         "final file read-back mismatch", Final::Absent, {}},
        {"final file reads back short and cannot be removed", Before::None,
         {finalShortReads, F(FsCall::Delete, FaultMode::Fail, "save.save")}, O::RollbackFailed,
         "cleanup failed: " + Eio(FsCall::Delete, "save.save") + " (final file read-back mismatch)", Final::New,
         {"save.save"}},
        {"temp file cannot be removed after a failed write", Before::None,
         {F(FsCall::Write), F(FsCall::Delete, FaultMode::Fail, ".tmp")}, O::RollbackFailed,
         "cleanup failed: " + Eio(FsCall::Delete, tmp) + " (" + Eio(FsCall::Write, tmp) + ")", Final::Absent,
         {"save.save.tmp"}},
        // With the previous file still in place a leftover temporary file is harmless.
        {"temp file cannot be removed, previous file intact", Before::Old,
         {F(FsCall::Write), F(FsCall::Delete, FaultMode::Fail, ".tmp")}, O::Failed, Eio(FsCall::Write, tmp),
         Final::Old, {"save.save", "save.save.tmp"}},
    };
    for (const auto& c : cases) Run(c);
}

// Fails every single file call of a verified write in turn, in every fault mode, and checks what
// each outcome promises.
TEST_F(SaveWrapperTest, EachOutcomeKeepsItsPromiseWhicheverCallFails) {
    // Both starts are needed, because a write with a final file replaces and one without renames,
    // with different calls to fail.
    for (bool hadFinal : {false, true}) {
        RemoveAll();
        fs->Reset();
        if (hadFinal) Put("save.save", kOld);
        std::string error;
        ASSERT_EQ(wrapper.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Committed);
        // A run without faults counts the calls. Up to call k a faulty run makes the same ones, so
        // each k from 1 to this number is sure to be reached, which Fired() confirms below.
        const int calls = fs->TotalCalls();

        for (FaultMode mode : {FaultMode::Fail, FaultMode::FailAfter, FaultMode::Partial}) {
            for (int k = 1; k <= calls; ++k) {
                RemoveAll();
                fs->Reset();
                if (hadFinal) Put("save.save", kOld);
                // Counts calls of any kind, unlike the faults made by F, which pick one kind of
                // call.
                fs->FailOnCall(k, mode);
                const AtomicSaveOutcome outcome = wrapper.TrySaveVerified("save", kNew, error);
                const auto trace = fs->Trace();
                std::string traceText;
                for (const auto& line : trace) traceText += "\n  " + line;
                SCOPED_TRACE("had final " + std::to_string(hadFinal) + ", mode " + std::to_string(int(mode)) +
                             ", call " + std::to_string(k) + ": " + game::ToString(outcome) + " '" + error + "'" +
                             traceText);
                ASSERT_TRUE(fs->Fired());
                // When the removal of the temporary file is the call that fails, the file may
                // rightly stay behind, so the checks for its absence are skipped.
                const bool failedDelete = std::any_of(trace.begin(), trace.end(), [](const std::string& l) {
                    return l.starts_with("Delete save.save.tmp") && l.ends_with("<- fault");
                });

                const std::vector<std::string> phrases = {"EIO: ",
                                                          "temp file read-back mismatch",
                                                          "final file read-back mismatch",
                                                          "recovered: payload is already on disk (",
                                                          "rollback failed: ",
                                                          "cleanup failed: ",
                                                          "pre-image lost: "};
                // A commit without an error text has nothing to check. Any other result must open
                // with one of the known phrases, and a plain call failure with "EIO: ", the kind
                // these faults carry.
                if (outcome != AtomicSaveOutcome::Committed || !error.empty()) {
                    EXPECT_TRUE(std::any_of(phrases.begin(), phrases.end(),
                                            [&](const std::string& p) { return error.starts_with(p); }));
                }
                switch (outcome) {
                    case AtomicSaveOutcome::Committed: {
                        EXPECT_EQ(Get("save.save"), kNew);
                        if (!failedDelete) {
                            EXPECT_EQ(Get("save.save.tmp"), std::nullopt);
                        }
                        // Holds for recovered commits too: finding the payload in place is not
                        // enough, the folder must have been synced after the move.
                        EXPECT_TRUE(SyncedAfterLastMove(trace));
                        break;
                    }
                    case AtomicSaveOutcome::Failed:
                        // Failed promises the state from before the write: the old text, or no
                        // file when there was none.
                        EXPECT_EQ(Get("save.save"), hadFinal ? std::optional(kOld) : std::nullopt);
                        if (!failedDelete) {
                            EXPECT_EQ(Get("save.save.tmp"), std::nullopt);
                        }
                        EXPECT_FALSE(error.empty());
                        break;
                    // Nothing is promised about the final file here, so only the text is checked,
                    // which must say what went wrong while undoing.
                    case AtomicSaveOutcome::RollbackFailed:
                        EXPECT_TRUE(error.starts_with("rollback failed: ") || error.starts_with("cleanup failed: ") ||
                                    error.starts_with("pre-image lost: "));
                        break;
                }

                // The folder is deliberately not emptied: the next write has to succeed on top of
                // whatever the failure left.
                fs->Reset();
                EXPECT_EQ(wrapper.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Committed);
            }
        }
    }
}

// A temporary file alone can be a write that stopped just before its rename, so the load finishes
// that rename and reads the result.
TEST_F(SaveWrapperTest, LoadPromotesAnInterruptedWriteWhenTheFinalFileIsMissing) {
    Put("save.save.tmp", kNew);
    auto file = wrapper.Load("save");
    EXPECT_EQ(file->SaveCount(), 4);
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.save"}));

    // With a final file present the temporary file is not used.
    Put("save.save", kOld);
    Put("save.save.tmp", kNew);
    // Count 3 is the final file. The temporary one holds count 4 and would have shown.
    EXPECT_EQ(wrapper.Load("save")->SaveCount(), 3);
}

TEST_F(SaveWrapperTest, LoadWarnsWhenAnInterruptedWriteCannotBeRecovered) {
    LogCapture logs;
    Put("save.save.tmp", kNew);
    // The first rename is the one that would turn the temporary file into the final one.
    fs->Inject(F(FsCall::Rename));
    auto file = wrapper.Load("save");
    EXPECT_TRUE(file->Containers().empty());
    // The warning holds the message without the "EIO: " that Describe() puts in front.
    EXPECT_EQ(logs.DevWarnings(),
              (std::vector<std::string>{"[Save]: Could not recover 'save' from .tmp: Input/output error (injected: "
                                        "Rename 'save.save.tmp')"}));
}

TEST_F(SaveWrapperTest, LoadMigratesTheLegacyFile) {
    LogCapture logs;
    Put("save.json", kOld);
    auto file = wrapper.Load("save");
    ASSERT_EQ(file->Containers().size(), 1u);
    EXPECT_EQ(file->SaveCount(), 3);
    // The migrated save has already been stored, so there is nothing left that a save would have
    // to write.
    EXPECT_FALSE(file->IsDirty());
    // Stored under the new name before the legacy file goes.
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.save"}));
    // The migration carries the text over byte for byte instead of writing it out anew.
    EXPECT_EQ(Get("save.save"), kOld);

    wrapper.SaveRaw("save", kNew);
    EXPECT_EQ(Get("save.save"), kNew);
    EXPECT_EQ(wrapper.Load("save")->SaveCount(), 4);
    EXPECT_TRUE(logs.PlatformErrors().empty());
    EXPECT_TRUE(logs.DevWarnings().empty());
}

TEST_F(SaveWrapperTest, LoadRecoversAnInterruptedLegacyWriteAndKeepsTheLegacyFileWhenItCannotBeStored) {
    LogCapture logs;
    Put("save.json.tmp", kOld);
    // The suffix spares the first rename, from save.json.tmp to save.json, and hits the one that
    // would store the result under the new name.
    fs->Inject(F(FsCall::Rename, FaultMode::Fail, "save.save.tmp"));
    auto file = wrapper.Load("save");
    EXPECT_EQ(file->SaveCount(), 3);
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.json"}));  // nothing lost
    ASSERT_EQ(logs.DevWarnings().size(), 1u);
    EXPECT_TRUE(logs.DevWarnings()[0].starts_with(
        "[Save]: Could not store migrated legacy save 'save', keeping the legacy file: Input/output error"));

    logs.Clear();
    fs->Reset();
    // This time the store succeeds and the removal of the old file fails, so both files exist
    // afterwards and the next load has to choose.
    fs->Inject(F(FsCall::Delete, FaultMode::Fail, "save.json"));
    EXPECT_EQ(wrapper.Load("save")->SaveCount(), 3);
    EXPECT_EQ(logs.DevWarnings(), (std::vector<std::string>{"[Save]: Could not remove migrated legacy save 'save': "
                                                            "Input/output error (injected: Delete 'save.json')"}));
    // The final file now exists, so the legacy file is no longer consulted.
    Put("save.json", kNew);
    // The legacy file now holds count 4, so a 3 shows that the final file was read.
    EXPECT_EQ(wrapper.Load("save")->SaveCount(), 3);
}

TEST_F(SaveWrapperTest, ADamagedLegacyFileIsLoggedAndGivesAnEmptyFile) {
    LogCapture logs;
    Put("save.json", "{\"containers\":[");
    auto file = wrapper.Load("save");
    EXPECT_TRUE(file->Containers().empty());
    const auto errors = logs.PlatformErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("[Save]: Failed to read legacy save 'save': parse error")) << errors[0];
    // Unlike a damaged final file, a damaged legacy file keeps its name and is not set aside.
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.json"}));
}

// A real save cut off at every byte, random bytes and a few flipped bytes: the load never
// crashes; whatever does not read is set aside byte for byte, reported once, and the game starts
// empty. Nothing the next write does can reach the copy.
TEST_F(SaveWrapperTest, AFinalFileThatDoesNotReadIsSetAsideWholeAndTheGameStartsEmpty) {
    LogCapture logs;
    std::vector<std::string> damaged;
    // Every proper prefix, from the empty text up to all but the last byte. The whole text is left
    // out, as it reads well.
    for (size_t length = 0; length < kNew.size(); ++length) damaged.push_back(kNew.substr(0, length));
    // A fixed seed gives the same damaged texts on every run, so a failure can be repeated.
    std::mt19937 rng(2024);
    for (int i = 0; i < 300; ++i) {
        std::string bytes;
        if (i % 2 == 0) {
            // Lengths from 0 to 599, with bytes of any value, zero bytes included.
            bytes.resize(rng() % 600);
            for (char& c : bytes) c = static_cast<char>(rng());
        } else {
            bytes = kNew;
            for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        }
        damaged.push_back(bytes);
    }
    int setAside = 0;
    for (const auto& bytes : damaged) {
        SCOPED_TRACE(bytes.substr(0, 60));
        RemoveAll();
        Put("save.save", bytes);
        logs.Clear();
        auto file = wrapper.Load("save");
        ASSERT_TRUE(file);
        const auto damage = wrapper.TakeLoadDamage();
        // Some altered texts are still valid, for example when a letter inside a string became
        // another letter. These must be left untouched and reported as no damage.
        if (!damage) {
            // A flip inside a string still reads; asking for its objects must not crash either.
            EXPECT_TRUE(logs.PlatformErrors().empty());
            EXPECT_EQ(Get("save.save"), bytes);
            // Asks for each container as an integer save, whatever it really holds, so that text
            // of the wrong shape goes through the reading code as well.
            for (const auto& c : file->Containers()) file->GetSaveObject<game::SimpleIntSave>(c->Key());
            continue;
        }
        ++setAside;
        EXPECT_TRUE(file->Containers().empty());
        EXPECT_EQ(file->SaveCount(), 0);
        // The file was moved, not copied, and no new save.save was written in its place: the empty
        // game exists only in memory so far.
        EXPECT_EQ(Files(), std::vector<std::string>{kDamaged});
        EXPECT_EQ(Get(kDamaged), bytes);
        EXPECT_EQ(damage->fileName, "save");
        EXPECT_EQ(damage->keptCopy, P(kDamaged));
        EXPECT_FALSE(damage->restoredFromBackup);
        EXPECT_FALSE(damage->leftInPlace);
        EXPECT_EQ(logs.PlatformErrors("[Save]: Failed to read save 'save': ").size(), 1u);
        // Taking the report clears it, so a caller cannot act twice on the same damage.
        EXPECT_FALSE(wrapper.TakeLoadDamage());  // handed over once

        // The next write leaves the copy alone (a sample: each write is forced to the device).
        if (setAside % 50 == 1) {
            ASSERT_TRUE(wrapper.SaveRaw("save", kNew).Ok());
            EXPECT_EQ(Get(kDamaged), bytes);
            EXPECT_EQ(wrapper.Load("save")->SaveCount(), 4);
        }
    }
    // Guards the test itself: if only a few of the texts counted as damaged, the checks above
    // would prove little.
    EXPECT_GT(setAside, 400);

    // "null" holds no progress at all: simply an empty save, nothing set aside.
    RemoveAll();
    logs.Clear();
    // This text is valid JSON, which sets it apart from the empty file, the prefix of length 0,
    // that counts as damage above.
    Put("save.save", "null");
    EXPECT_TRUE(wrapper.Load("save")->Containers().empty());
    EXPECT_FALSE(wrapper.TakeLoadDamage());
    EXPECT_TRUE(logs.PlatformErrors().empty());
    EXPECT_EQ(Files(), std::vector<std::string>{"save.save"});
}

TEST_F(SaveWrapperTest, TheVersionTheLastVerifiedWriteReplacedTakesOverAndEarlierCopiesAreNeverReplaced) {
    LogCapture logs;
    std::string error;
    ASSERT_EQ(wrapper.TrySaveVerified("save", kOld, error), AtomicSaveOutcome::Committed);
    // The second write moves the first version into the backup, which is what the load falls back
    // on below.
    ASSERT_EQ(wrapper.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Committed);
    ASSERT_EQ(Get("save.save.bak"), kOld);
    // The first 40 bytes end in the middle of the containers, so the text cannot be parsed.
    const std::string cut = kNew.substr(0, 40);
    Put("save.save", cut);
    // The plain name and the -2 name are both taken, so the new copy has to go to -3 instead of
    // replacing either.
    Put(kDamaged, "an earlier copy");
    Put(kDamaged + "-2", "another one");

    auto file = wrapper.Load("save");
    // Count 3 comes from the backup; the cut file held the start of the text with count 4.
    EXPECT_EQ(file->SaveCount(), 3);
    const auto damage = wrapper.TakeLoadDamage();
    ASSERT_TRUE(damage);
    EXPECT_TRUE(damage->restoredFromBackup);
    EXPECT_EQ(damage->keptCopy, P(kDamaged + "-3"));
    EXPECT_EQ(Get(kDamaged + "-3"), cut);
    EXPECT_EQ(Get(kDamaged), "an earlier copy");
    EXPECT_EQ(Get(kDamaged + "-2"), "another one");
    // Stored under the final name at once, so a crash before the first save keeps it; the backup
    // itself is left as it was.
    EXPECT_EQ(Get("save.save"), kOld);
    EXPECT_EQ(Get("save.save.bak"), kOld);

    // A backup that does not read either: the game starts empty and both stay as they are.
    RemoveAll();
    Put("save.save", cut);
    Put("save.save.bak", "{broken");
    logs.Clear();
    EXPECT_TRUE(wrapper.Load("save")->Containers().empty());
    // Damage is reported in either case, and this flag tells whether the player's progress came
    // back from the backup or the game starts empty.
    EXPECT_FALSE(wrapper.TakeLoadDamage()->restoredFromBackup);
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.save.bak", kDamaged}));
    EXPECT_EQ(Get("save.save.bak"), "{broken");
    EXPECT_EQ(logs.PlatformErrors("[Save]: The backup of 'save' does not read either: ").size(), 1u);
}

TEST_F(SaveWrapperTest, AnUnreadableFileIsKeptAndNothingIsWrittenOverItUntilItCanBeSetAside) {
    LogCapture logs;
    // An input/output error is damage like any other: the file is set aside, not written over.
    Put("save.save", kNew);
    // The content is fine and only this one read fails, yet the file is treated as damaged. The
    // copy checked below therefore still holds the whole good save.
    fs->Inject(F(FsCall::Read));
    EXPECT_TRUE(wrapper.Load("save")->Containers().empty());
    EXPECT_EQ(logs.PlatformErrors("[Save]: Failed to read save 'save': "),
              (std::vector<std::string>{"[Save]: Failed to read save 'save': Input/output error "
                                        "(injected: Read 'save.save')"}));
    EXPECT_EQ(Files(), std::vector<std::string>{kDamaged});
    EXPECT_EQ(Get(kDamaged), kNew);

    // An interrupted write that cannot be read may be all there is of the save: kept too, where a
    // cut-off one would be discarded.
    RemoveAll();
    fs->Reset();
    Put("save.save.tmp", kNew);
    fs->Inject(F(FsCall::Read, FaultMode::Fail, ".tmp"));
    EXPECT_TRUE(wrapper.Load("save")->Containers().empty());
    EXPECT_EQ(wrapper.TakeLoadDamage()->keptCopy, P(kDamaged));
    EXPECT_EQ(Files(), std::vector<std::string>{kDamaged});
    EXPECT_EQ(Get(kDamaged), kNew);

    // It cannot be set aside (at load and at the first two writes): no write replaces it.
    RemoveAll();
    fs->Reset();
    Put("save.save", "{cut");
    // Three failures: one for the load, one for SaveRaw and one for the verified write. The fourth
    // attempt goes through. The later rename of save.save.tmp does not end in this suffix and is
    // not affected.
    fs->Inject(F(FsCall::Rename, FaultMode::Fail, "save.save", 1, 3));
    EXPECT_TRUE(wrapper.Load("save")->Containers().empty());
    const auto damage = wrapper.TakeLoadDamage();
    ASSERT_TRUE(damage);
    // An empty path tells the caller that no copy was made and the unreadable file still has its
    // old name.
    EXPECT_TRUE(damage->keptCopy.empty());
    const engine::FileStatus refused = wrapper.SaveRaw("save", kNew);
    EXPECT_EQ(refused.Describe(), "EIO: the unreadable save could not be set aside: Input/output error (injected: "
                                  "Rename 'save.save')");
    std::string error;
    EXPECT_EQ(wrapper.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Failed);
    // Both ways of writing refuse with the same text, so neither can be used to get round the
    // rule.
    EXPECT_EQ(error, refused.Describe());
    EXPECT_EQ(Files(), std::vector<std::string>{"save.save"});
    EXPECT_EQ(Get("save.save"), "{cut");
    // The next write that can set it aside goes ahead.
    EXPECT_TRUE(wrapper.SaveRaw("save", kNew).Ok());
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.save", kDamaged}));
    EXPECT_EQ(Get(kDamaged), "{cut");
    EXPECT_EQ(Get("save.save"), kNew);
}

// Nothing under a save name that is not a regular file is read, waited on, moved or replaced. A
// FIFO would block a plain open for ever; these calls return at once.
TEST_F(SaveWrapperTest, AFifoOrAFolderUnderASaveNameIsLeftAloneAndWritesOverItAreRefused) {
    struct Case {
        const char* name;
        bool fifo;
        // Whether SaveRaw refuses. It makes no backup, so an odd entry named .bak does not concern
        // it, while a verified write refuses in each of these cases.
        bool ordinaryWriteRefused;
    };
    const Case cases[] = {
        {"save.save", true, true},      {"save.save", false, true},      {"save.save.tmp", true, true},
        {"save.save.tmp", false, true}, {"save.save.bak", true, false},
    };
    LogCapture logs;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.fifo ? " FIFO" : " folder"));
        RemoveAll();
        const bool atFinal = std::string(c.name) == "save.save";
        // With the odd entry under another name a good final file is present, so the load must
        // return that one and report no damage.
        if (!atFinal) Put("save.save", kOld);
        if (c.fifo) ASSERT_EQ(::mkfifo(P(c.name).c_str(), 0644), 0);
        else std::filesystem::create_directory(P(c.name));
        const auto kind = c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory;

        auto file = wrapper.Load("save");
        const auto damage = wrapper.TakeLoadDamage();
        if (atFinal) {
            EXPECT_TRUE(file->Containers().empty());
            ASSERT_TRUE(damage);
            EXPECT_TRUE(damage->leftInPlace);
            // Nothing was moved, so the path given is that of the entry itself.
            EXPECT_EQ(damage->keptCopy, P(c.name));
        } else {
            EXPECT_EQ(file->SaveCount(), 3);
            EXPECT_FALSE(damage);
        }

        const engine::FileStatus raw = wrapper.SaveRaw("save", kNew);
        EXPECT_EQ(raw.IsNotRegularFile(), c.ordinaryWriteRefused) << raw.Describe();
        std::string error;
        EXPECT_EQ(wrapper.TrySaveVerified("save", kNew, error), AtomicSaveOutcome::Failed);
        EXPECT_TRUE(error.starts_with("ENOTREG: '" + std::string(c.name) + "' is not a regular file")) << error;
        // symlink_status looks at the entry without opening it or following a link, so the check
        // works for a FIFO as well.
        EXPECT_EQ(std::filesystem::symlink_status(P(c.name)).type(), kind);
        // In the .bak case SaveRaw has already stored the new text and the refused verified write
        // leaves it there. In the other cases neither write got through.
        if (!atFinal) EXPECT_EQ(Get("save.save"), c.ordinaryWriteRefused ? kOld : kNew);
    }
}

TEST_F(SaveWrapperTest, ALinkedSaveIsReadAndWrittenAtItsTargetAndStaysALink) {
    test_support::TempDir elsewhere("save-elsewhere");
    const auto target = elsewhere / "real.save";
    {
        std::ofstream(target, std::ios::binary) << kOld;
    }
    // A relative link to an absolute one: the chain is followed to its end.
    std::filesystem::create_symlink(target, elsewhere / "link");
    // A relative link is resolved from the folder that contains it, so the path has to be worked
    // out from the data folder.
    std::filesystem::create_symlink(std::filesystem::relative(elsewhere / "link", dir.Path()), P("save.save"));
    const auto targetText = [&](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    EXPECT_EQ(wrapper.Load("save")->SaveCount(), 3);
    ASSERT_TRUE(wrapper.SaveRaw("save", kNew).Ok());
    EXPECT_EQ(targetText(target), kNew);
    std::string error;
    ASSERT_EQ(wrapper.TrySaveVerified("save", kOld, error), AtomicSaveOutcome::Committed) << error;
    EXPECT_EQ(targetText(target), kOld);
    // The backup lies beside the real file and not beside the link, and holds the version that the
    // verified write replaced.
    EXPECT_EQ(targetText(elsewhere / "real.save.bak"), kNew);
    EXPECT_TRUE(std::filesystem::is_symlink(P("save.save")));
    EXPECT_TRUE(std::filesystem::is_symlink(elsewhere / "link"));
    // The data folder contains nothing but the link: temporary file and backup were made next to
    // the target.
    EXPECT_EQ(Files(), std::vector<std::string>{"save.save"});

    // A damaged target is set aside beside it, the backup beside it takes over, the links stay.
    {
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "{cut";
    }
    // Count 4 is the backup, since the verified write above stored the old text and moved the new
    // one to .bak.
    EXPECT_EQ(wrapper.Load("save")->SaveCount(), 4);
    const auto damage = wrapper.TakeLoadDamage();
    ASSERT_TRUE(damage);
    EXPECT_EQ(damage->keptCopy, elsewhere / "real.save.damaged-1767225600");
    EXPECT_EQ(targetText(damage->keptCopy), "{cut");
    EXPECT_EQ(targetText(target), kNew);
    EXPECT_TRUE(std::filesystem::is_symlink(P("save.save")));

    // A loop of links names no file: left as it is and never written.
    std::filesystem::remove(P("save.save"));
    // A link that names itself can never be resolved to a file.
    std::filesystem::create_symlink("save.save", P("save.save"));
    EXPECT_TRUE(wrapper.Load("save")->Containers().empty());
    EXPECT_TRUE(wrapper.TakeLoadDamage()->leftInPlace);
    EXPECT_FALSE(wrapper.SaveRaw("save", kNew).Ok());
    EXPECT_TRUE(std::filesystem::is_symlink(P("save.save")));
}

// A plain write goes through a temporary file like a verified one, but keeps no backup, so
// save.save is alone after two writes.
TEST_F(SaveWrapperTest, SaveRawWritesThroughTheTemporaryFileAndLogsFailures) {
    LogCapture logs;
    wrapper.SaveRaw("save", kOld);
    wrapper.SaveRaw("save", kNew);
    EXPECT_EQ(Files(), (std::vector<std::string>{"save.save"}));
    EXPECT_EQ(Get("save.save"), kNew);
    EXPECT_EQ(fs->Calls(FsCall::Sync), 2);  // forced to the device before each rename

    Fault diskFull = F(FsCall::Write, FaultMode::Partial);
    diskFull.error = engine::FileStatus::Failure("ENOSPC", "No space left on device");
    fs->Inject(diskFull);
    wrapper.SaveRaw("save", kOld);
    // Clears the first fault, so that the second failure is caused by the rename alone.
    fs->Reset();
    fs->Inject(F(FsCall::Rename));
    wrapper.SaveRaw("save", kOld);

    // Neither failed write touched the final file, and no temporary file took its place: the text
    // of the last good write is still there.
    EXPECT_EQ(Get("save.save"), kNew);
    EXPECT_EQ(logs.PlatformErrors(),
              (std::vector<std::string>{
                  "[Save]: Failed to write save 'save': No space left on device (injected: Write 'save.save.tmp')",
                  "[Save]: Failed to write save 'save': Input/output error (injected: Rename 'save.save.tmp')"}));

    // A missing data folder is created.
    game::DefaultSaveWrapper nested(dir / "a" / "b", fs);
    nested.Init();
    nested.SaveRaw("save", kNew);
    EXPECT_EQ(nested.Load("save")->SaveCount(), 4);
}

TEST_F(SaveWrapperTest, AnUninitialisedWrapperLogsAndNeverTouchesTheDisk) {
    LogCapture logs;
    game::DefaultSaveWrapper uninitialised(dir.Path(), fs);
    EXPECT_TRUE(uninitialised.Load("save")->Containers().empty());
    uninitialised.SaveRaw("save", kNew);
    EXPECT_FALSE(uninitialised.Delete("save").Ok());
    // Three calls but two log entries: Load and SaveRaw log the refusal, while Delete only hands
    // it back as its status.
    EXPECT_EQ(logs.PlatformErrors().size(), 2u);
    EXPECT_EQ(fs->TotalCalls(), 0);
    EXPECT_TRUE(Files().empty());
}

TEST_F(SaveWrapperTest, DeleteRemovesEverythingButTheBackupAndPassesErrorsOn) {
    // Each name that this save can have on disk, plus a file of another save that has to survive.
    for (const char* name : {"save.save", "save.save.tmp", "save.save.bak", "save.json", "save.json.tmp", "other.save"})
        Put(name, kOld);
    EXPECT_TRUE(wrapper.Delete("save").Ok());
    EXPECT_EQ(Files(), (std::vector<std::string>{"other.save", "save.save.bak"}));
    EXPECT_TRUE(wrapper.Delete("save").Ok());  // nothing left to delete is fine

    Put("save.save", kOld);
    Put("save.json", kOld);
    // Only the first removal fails, the one of save.save.
    fs->Inject(F(FsCall::Delete));
    const engine::FileStatus s = wrapper.Delete("save");
    EXPECT_EQ(s.Describe(), "EIO: Input/output error (injected: Delete 'save.save')");
    // Delete stops at its first error: save.json could have been removed but is still there.
    EXPECT_EQ(Files(), (std::vector<std::string>{"other.save", "save.json", "save.save", "save.save.bak"}));
}

TEST(WebGLSaveWrapperTest, KeepsNothingAndNeverRunsOnThreads) {
    game::WebGLSaveWrapper wrapper;
    wrapper.Init();
    game::SaveWrapperConfig config;
    EXPECT_EQ(config.WebGLPrefix, "gameName");
    config.WebGLPrefix = "mergeshire";
    wrapper.Configure(config);
    // Accepted without an error, but the load below shows that nothing was kept.
    wrapper.SaveRaw("save", kNew);
    auto file = wrapper.Load("save");
    EXPECT_TRUE(file->Containers().empty());
    EXPECT_FALSE(file->IsDirty());
    EXPECT_FALSE(wrapper.UseThreads());
    EXPECT_TRUE(wrapper.Delete("save").Ok());
    // Code that holds an ISaveWrapper finds out by such a cast whether verified writes are
    // offered. The detour through the base pointer makes it the same runtime question here.
    EXPECT_EQ(dynamic_cast<game::IAtomicSaveWriter*>(static_cast<game::ISaveWrapper*>(&wrapper)), nullptr);

    // Never initialised and asked only about threads, so the folder does not have to exist.
    game::DefaultSaveWrapper files("/nonexistent");
    EXPECT_TRUE(files.UseThreads());
}

}  // namespace
