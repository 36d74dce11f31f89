/*
 * Wraps a real file system and makes chosen calls fail, so tests can see how callers cope with
 * errors and half-done work. Each counted operation first asks Next, which runs the hook, updates
 * the counters and trace, and decides whether a fault applies; the operation then either forwards
 * to the real file system or acts out the fault mode and returns an injected error. Files opened
 * for writing are wrapped too and report to the same owner, so their writes, syncs and closes
 * share one call sequence with everything else. Counters, faults and trace are guarded by one
 * mutex.
 */
#include "support/failing_file_system.h"

namespace test_support {

const char* ToString(FsCall call) {
    switch (call) {
        case FsCall::Open: return "Open";
        case FsCall::Write: return "Write";
        case FsCall::Sync: return "Sync";
        case FsCall::Close: return "Close";
        case FsCall::Read: return "Read";
        case FsCall::Replace: return "Replace";
        case FsCall::Rename: return "Rename";
        case FsCall::Copy: return "Copy";
        case FsCall::Delete: return "Delete";
        case FsCall::CreateDirectories: return "CreateDirectories";
        case FsCall::SyncDirectory: return "SyncDirectory";
    }
    return "?";
}

// Holds the owner by reference, so the FailingFileSystem must outlive every file it has opened.
class FailingWritableFile final : public engine::WritableFile {
public:
    FailingWritableFile(FailingFileSystem& owner, std::unique_ptr<engine::WritableFile> real, std::filesystem::path path)
        : owner_(owner), real_(std::move(real)), path_(std::move(path)) {}

    engine::FileStatus Write(std::string_view bytes) override {
        auto d = owner_.Next(FsCall::Write, path_);
        if (!d.fail) return real_->Write(bytes);
        // Half is rounded down: of 5 bytes, 2 reach the real file. The real status is dropped here
        // and below, because the caller gets the injected error either way.
        if (d.mode == FaultMode::Partial) real_->Write(bytes.substr(0, bytes.size() / 2));
        if (d.mode == FaultMode::FailAfter) real_->Write(bytes);
        return FailingFileSystem::Injected(d, FsCall::Write, path_);
    }

    engine::FileStatus Sync() override {
        auto d = owner_.Next(FsCall::Sync, path_);
        if (!d.fail) return real_->Sync();
        // Partial has no meaning for a sync, so it acts as a plain failure and the real file is
        // not synced.
        if (d.mode == FaultMode::FailAfter) real_->Sync();
        return FailingFileSystem::Injected(d, FsCall::Sync, path_);
    }

    engine::FileStatus Close() override {
        auto d = owner_.Next(FsCall::Close, path_);
        if (!d.fail) return real_->Close();
        // In the other modes the real file is not closed here; it stays held until this wrapper is
        // destroyed.
        if (d.mode == FaultMode::FailAfter) real_->Close();
        return FailingFileSystem::Injected(d, FsCall::Close, path_);
    }

private:
    FailingFileSystem& owner_;
    std::unique_ptr<engine::WritableFile> real_;
    std::filesystem::path path_;
};

FailingFileSystem::FailingFileSystem(std::shared_ptr<engine::FileSystem> real) : real_(std::move(real)) {}

// faults_ and matched_ run in parallel: matched_[i] counts the calls that faults_[i] has matched,
// so both must grow and be cleared together.
void FailingFileSystem::Inject(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
    matched_.push_back(0);
}

// The index counts calls of every kind from 1, starting at construction or the last Reset, not at
// this call. Zero switches it off, and a second call replaces the first.
void FailingFileSystem::FailOnCall(int index, FaultMode mode) {
    std::lock_guard lock(mutex_);
    failOnCall_ = index;
    failOnCallMode_ = mode;
}

void FailingFileSystem::OnCall(std::function<void(FsCall, const std::filesystem::path&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

// Clearing total_ makes the next call number 1 again for FailOnCall. The mode may stay as it is,
// since it is read only while failOnCall_ is above zero.
void FailingFileSystem::Reset() {
    std::lock_guard lock(mutex_);
    hook_ = nullptr;
    faults_.clear();
    matched_.clear();
    failOnCall_ = 0;
    for (int& c : calls_) c = 0;
    total_ = 0;
    fired_ = false;
    trace_.clear();
}

int FailingFileSystem::Calls(FsCall call) const {
    std::lock_guard lock(mutex_);
    return calls_[static_cast<int>(call)];
}

int FailingFileSystem::TotalCalls() const {
    std::lock_guard lock(mutex_);
    return total_;
}

bool FailingFileSystem::Fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

std::vector<std::string> FailingFileSystem::Trace() const {
    std::lock_guard lock(mutex_);
    return trace_;
}

// Called once per counted operation, before any real work. The order matters: hook first, then
// counters, then faults, so a fault that the hook injects can already hit the call in progress.
FailingFileSystem::Decision FailingFileSystem::Next(FsCall call, const std::filesystem::path& path) {
    std::function<void(FsCall, const std::filesystem::path&)> hook;
    {
        std::lock_guard lock(mutex_);
        // The hook is copied and run with the lock released, so it can call Inject, Calls or Reset
        // without blocking on a mutex its own thread holds. A hook that does file work through
        // this object re-enters Next and is called again for it.
        hook = hook_;
    }
    if (hook) hook(call, path);
    std::lock_guard lock(mutex_);
    ++calls_[static_cast<int>(call)];
    ++total_;
    const std::string name = path.filename().string();
    Decision d;
    // total_ already includes this call. This check comes before the fault list, so its mode and
    // error win when both apply.
    if (failOnCall_ > 0 && total_ == failOnCall_) {
        d = {true, failOnCallMode_, engine::FileStatus::Failure("EIO", "Input/output error")};
    }
    for (size_t i = 0; i < faults_.size(); ++i) {
        const Fault& f = faults_[i];
        if (f.call != call) continue;
        // Only the last path component is compared, so a suffix naming a folder never matches; an
        // empty suffix matches every path.
        if (!f.fileNameSuffix.empty() && !name.ends_with(f.fileNameSuffix)) continue;
        // Counted even when an earlier fault has already claimed the call, so each fault keeps its
        // own count whatever else fires.
        const int n = ++matched_[i];
        // With nth 2 and times 3, matches 2, 3 and 4 fail and the fifth goes through. With times 0
        // or less, every match from the second on fails.
        const bool inRange = n >= f.nth && (f.times <= 0 || n < f.nth + f.times);
        if (inRange && !d.fail) d = {true, f.mode, f.error};
    }
    if (d.fail) fired_ = true;
    trace_.push_back(std::string(ToString(call)) + " " + name + (d.fail ? "  <- fault" : ""));
    return d;
}

// Keeps the fault's error kind, so callers that branch on it behave as with a real error, and
// marks the message with the call and file name.
engine::FileStatus FailingFileSystem::Injected(const Decision& d, FsCall call, const std::filesystem::path& path) {
    return engine::FileStatus::Failure(d.error.kind, d.error.message + " (injected: " + ToString(call) + " '" +
                                                         path.filename().string() + "')");
}

// Exists, KindOf and ResolveSymlinks pass straight through: they are not counted, traced or
// failed, and do not shift FailOnCall numbers.
bool FailingFileSystem::Exists(const std::filesystem::path& path) { return real_->Exists(path); }

engine::FileKind FailingFileSystem::KindOf(const std::filesystem::path& path) { return real_->KindOf(path); }

engine::FileStatus FailingFileSystem::ResolveSymlinks(const std::filesystem::path& path, std::filesystem::path& out) {
    return real_->ResolveSymlinks(path, out);
}

engine::FileStatus FailingFileSystem::RenameNoReplace(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
    // Counted as Rename, so a fault or Calls query for that kind covers both methods. Partial
    // leaves the files untouched here, unlike in Rename.
    auto d = Next(FsCall::Rename, from);
    if (!d.fail) return real_->RenameNoReplace(from, to);
    if (d.mode == FaultMode::FailAfter) real_->RenameNoReplace(from, to);
    return Injected(d, FsCall::Rename, from);
}

engine::FileStatus FailingFileSystem::ReadAll(const std::filesystem::path& path, std::string& out) {
    auto d = Next(FsCall::Read, path);
    if (!d.fail) return real_->ReadAll(path, out);
    out.clear();
    // A short read: the caller gets the first half of the data along with the real status, so a
    // successful read still reports success and only the content shows the loss.
    if (d.mode == FaultMode::Partial) {
        engine::FileStatus s = real_->ReadAll(path, out);
        out.resize(out.size() / 2);
        return s;
    }
    return Injected(d, FsCall::Read, path);
}

engine::FileStatus FailingFileSystem::OpenForWrite(const std::filesystem::path& path,
                                                   std::unique_ptr<engine::WritableFile>& out) {
    out.reset();
    auto d = Next(FsCall::Open, path);
    // Every mode but FailAfter stops before the real open, so an existing file keeps its content.
    if (d.fail && d.mode != FaultMode::FailAfter) return Injected(d, FsCall::Open, path);
    std::unique_ptr<engine::WritableFile> real;
    engine::FileStatus s = real_->OpenForWrite(path, real);
    if (d.fail) return Injected(d, FsCall::Open, path);  // opened (and truncated), then refused
    if (!s.Ok()) return s;
    // Passing this object on is what routes later writes, syncs and closes through Next.
    out = std::make_unique<FailingWritableFile>(*this, std::move(real), path);
    return s;
}

engine::FileStatus FailingFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto d = Next(FsCall::Rename, from);
    if (!d.fail) return real_->Rename(from, to);
    // The target is gone but the source was not moved, as if the operation stopped midway. Faults
    // are matched on the source name, not the target's.
    if (d.mode == FaultMode::Partial) real_->Delete(to);
    if (d.mode == FaultMode::FailAfter) real_->Rename(from, to);
    return Injected(d, FsCall::Rename, from);
}

engine::FileStatus FailingFileSystem::Replace(const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              const std::filesystem::path& backup) {
    auto d = Next(FsCall::Replace, source);
    if (!d.fail) return real_->Replace(source, destination, backup);
    // Leaves the destination missing while source and backup are not touched, so the caller has to
    // recover from the source.
    if (d.mode == FaultMode::Partial) real_->Delete(destination);
    if (d.mode == FaultMode::FailAfter) real_->Replace(source, destination, backup);
    return Injected(d, FsCall::Replace, source);
}

engine::FileStatus FailingFileSystem::Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto d = Next(FsCall::Copy, from);
    if (!d.fail) return real_->Copy(from, to);
    if (d.mode == FaultMode::Partial) {
        std::string bytes;
        // Goes to the real file system directly, so this inner read and write are neither counted
        // nor open to faults. If the source can't be read, nothing is written to the target.
        if (real_->ReadAll(from, bytes).Ok()) real_->WriteAll(to, std::string_view(bytes).substr(0, bytes.size() / 2), true);
    }
    if (d.mode == FaultMode::FailAfter) real_->Copy(from, to);
    return Injected(d, FsCall::Copy, from);
}

engine::FileStatus FailingFileSystem::Delete(const std::filesystem::path& path) {
    auto d = Next(FsCall::Delete, path);
    if (!d.fail) return real_->Delete(path);
    // The file is really deleted although the caller is told it failed, so a retry meets a missing
    // file.
    if (d.mode == FaultMode::FailAfter) real_->Delete(path);
    return Injected(d, FsCall::Delete, path);
}

engine::FileStatus FailingFileSystem::CreateDirectories(const std::filesystem::path& path) {
    auto d = Next(FsCall::CreateDirectories, path);
    if (!d.fail) return real_->CreateDirectories(path);
    if (d.mode == FaultMode::FailAfter) real_->CreateDirectories(path);
    return Injected(d, FsCall::CreateDirectories, path);
}

engine::FileStatus FailingFileSystem::SyncDirectory(const std::filesystem::path& path) {
    auto d = Next(FsCall::SyncDirectory, path);
    if (!d.fail) return real_->SyncDirectory(path);
    // The directory is synced, yet the caller sees an error; in any other mode the sync is
    // skipped.
    if (d.mode == FaultMode::FailAfter) real_->SyncDirectory(path);
    return Injected(d, FsCall::SyncDirectory, path);
}

}  // namespace test_support
