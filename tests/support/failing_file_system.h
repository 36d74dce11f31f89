#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/file_system.h"

namespace test_support {

// The calls of the file system that can be made to fail. Exists, KindOf and ResolveSymlinks
// cannot fail and are not counted; RenameNoReplace counts (and fails) as a Rename.
enum class FsCall { Open, Write, Sync, Close, Read, Replace, Rename, Copy, Delete, CreateDirectories, SyncDirectory };

const char* ToString(FsCall call);

enum class FaultMode {
    // The call does nothing and reports the error.
    Fail,
    // The call takes effect, then reports the error (as if the acknowledgement was lost).
    FailAfter,
    // The call half happens:
    //   Write   the first half of the bytes reach the file, then the error (a disk that fills up)
    //   Read    succeeds but returns only the first half of the file (a short read)
    //   Copy    the destination gets the first half of the source, then the error
    //   Replace, Rename  the destination is removed and the error reported (its old content lost)
    // Other calls treat it like Fail.
    Partial,
};

struct Fault {
    FsCall call = FsCall::Write;
    int nth = 1;    // the first matching call that fails, counted from 1
    int times = 1;  // how many matching calls in a row fail; 0 or less: every one from nth on
    FaultMode mode = FaultMode::Fail;
    // Only calls on a path whose file name ends with this count (the source path for Rename,
    // Replace and Copy); empty: every path.
    std::string fileNameSuffix;
    engine::FileStatus error = engine::FileStatus::Failure("EIO", "Input/output error");
};

// The real file system (on a temp folder) with faults injected on chosen calls, so that every
// recovery branch of the code above it runs against real files. Thread-safe.
class FailingFileSystem final : public engine::FileSystem {
public:
    explicit FailingFileSystem(std::shared_ptr<engine::FileSystem> real = engine::FileSystem::Real());

    void Inject(Fault fault);
    // Fails the index-th counted call of any kind (from 1), whatever it is.
    void FailOnCall(int index, FaultMode mode = FaultMode::Fail);
    // Runs before every counted call (outside the lock), for tests that need to change the disk
    // at an exact moment, such as removing a file between two steps.
    void OnCall(std::function<void(FsCall, const std::filesystem::path&)> hook);
    // Drops the faults, the hook and the counters.
    void Reset();

    int Calls(FsCall call) const;
    int TotalCalls() const;
    // Whether an injected fault has fired since the last Reset.
    bool Fired() const;
    // One line per counted call, "Rename save.save.tmp", for messages of failing tests.
    std::vector<std::string> Trace() const;

    bool Exists(const std::filesystem::path& path) override;
    engine::FileKind KindOf(const std::filesystem::path& path) override;
    engine::FileStatus ResolveSymlinks(const std::filesystem::path& path, std::filesystem::path& out) override;
    engine::FileStatus RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    engine::FileStatus ReadAll(const std::filesystem::path& path, std::string& out) override;
    engine::FileStatus OpenForWrite(const std::filesystem::path& path,
                                    std::unique_ptr<engine::WritableFile>& out) override;
    engine::FileStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    engine::FileStatus Replace(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const std::filesystem::path& backup) override;
    engine::FileStatus Copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
    engine::FileStatus Delete(const std::filesystem::path& path) override;
    engine::FileStatus CreateDirectories(const std::filesystem::path& path) override;
    engine::FileStatus SyncDirectory(const std::filesystem::path& path) override;

private:
    friend class FailingWritableFile;
    struct Decision {
        bool fail = false;
        FaultMode mode = FaultMode::Fail;
        engine::FileStatus error;
    };
    // Counts the call and says whether it fails.
    Decision Next(FsCall call, const std::filesystem::path& path);
    static engine::FileStatus Injected(const Decision& d, FsCall call, const std::filesystem::path& path);

    std::shared_ptr<engine::FileSystem> real_;
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    std::vector<int> matched_;  // per fault: matching calls seen
    int failOnCall_ = 0;
    FaultMode failOnCallMode_ = FaultMode::Fail;
    int calls_[11] = {};
    int total_ = 0;
    bool fired_ = false;
    std::vector<std::string> trace_;
    std::function<void(FsCall, const std::filesystem::path&)> hook_;
};

}  // namespace test_support
