#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// Result of one file operation. Failures carry a short kind (the errno name, such as "ENOSPC")
// and a message that names the operation and the path, so callers can build log lines and
// error texts without knowing the platform.
struct FileStatus {
    std::string kind;     // empty on success
    std::string message;

    bool Ok() const { return kind.empty(); }
    // "kind: message", the form used in error texts.
    std::string Describe() const { return Ok() ? std::string() : kind + ": " + message; }
    // The message without the operation and path it names ("No space left on device"), short
    // enough to show to a player.
    std::string Reason() const { return message.substr(0, message.find(" (")); }
    // The path exists but is a FIFO, a device, a folder or anything else that is not a regular
    // file. Reading or writing one could block forever or destroy something that is not ours.
    bool IsNotRegularFile() const { return kind == kNotRegularFile; }

    static FileStatus Success() { return {}; }
    static FileStatus Failure(std::string kind, std::string message) { return {std::move(kind), std::move(message)}; }
    // From an errno value: "EACCES", "Permission denied (rename 'a' -> 'b')".
    static FileStatus FromErrno(int err, std::string_view what);
    static FileStatus NotRegularFile(std::string_view what) {
        return Failure(kNotRegularFile, "Not a regular file (" + std::string(what) + ")");
    }

    // The one kind that is not an errno name.
    static constexpr const char* kNotRegularFile = "ENOTREG";
};

// What a path names once symbolic links are followed.
enum class FileKind { Missing, Regular, Directory, Other };

// A file opened for writing. It is closed by Close() or, without reporting errors, on destruction.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes all bytes or fails.
    virtual FileStatus Write(std::string_view bytes) = 0;
    // Forces the written bytes through to the storage device (fsync).
    virtual FileStatus Sync() = 0;
    virtual FileStatus Close() = 0;
};

// The small file-system surface the game's persistence needs. Everything that touches save files
// goes through it, so tests can put a double in front of the real one that fails on a chosen call.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual bool Exists(const std::filesystem::path& path) = 0;
    // Like Exists, never fails and is not an operation on the file. A path that cannot be looked
    // at for another reason than its absence (a loop of links, a folder without access) is Other.
    virtual FileKind KindOf(const std::filesystem::path& path) {
        return Exists(path) ? FileKind::Regular : FileKind::Missing;
    }
    // The path a chain of symbolic links in the last component finally names, or the path itself
    // when it is not a link. The result need not exist (a dangling link names where its file would
    // be). ELOOP for a chain that does not end.
    virtual FileStatus ResolveSymlinks(const std::filesystem::path& path, std::filesystem::path& out) {
        out = path;
        return {};
    }
    // The whole file, byte for byte (no newline or byte-order-mark translation). Only a regular
    // file is read: anything else is refused with IsNotRegularFile() and never waited on.
    virtual FileStatus ReadAll(const std::filesystem::path& path, std::string& out) = 0;
    // Creates or truncates the file and holds it exclusively until it is closed. Only a regular
    // file is opened, as for ReadAll.
    virtual FileStatus OpenForWrite(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) = 0;
    // Atomic; an existing `to` is replaced.
    virtual FileStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Atomic like Rename, but an existing `to` is never replaced: EEXIST instead.
    virtual FileStatus RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Moves `source` over the existing `destination`, keeping the previous `destination` as `backup`
    // (an existing backup is overwritten). `destination` never goes missing on the way.
    virtual FileStatus Replace(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const std::filesystem::path& backup) = 0;
    // Copies the bytes of `from` over `to` (created or truncated) and forces them to the device.
    virtual FileStatus Copy(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes a file; a file that does not exist is not an error.
    virtual FileStatus Delete(const std::filesystem::path& path) = 0;
    virtual FileStatus CreateDirectories(const std::filesystem::path& path) = 0;
    // A rename is atomic but only durable once the folder that holds the name is synced.
    virtual FileStatus SyncDirectory(const std::filesystem::path& path) = 0;

    // Open, write, optionally force to the device, close: the usual whole-file write.
    FileStatus WriteAll(const std::filesystem::path& path, std::string_view bytes, bool syncToDevice);

    // The process-wide real file system.
    static std::shared_ptr<FileSystem> Real();
};

// The real file system on POSIX calls.
class PosixFileSystem final : public FileSystem {
public:
    bool Exists(const std::filesystem::path& path) override;
    FileKind KindOf(const std::filesystem::path& path) override;
    FileStatus ResolveSymlinks(const std::filesystem::path& path, std::filesystem::path& out) override;
    FileStatus ReadAll(const std::filesystem::path& path, std::string& out) override;
    FileStatus OpenForWrite(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) override;
    FileStatus Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FileStatus RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FileStatus Replace(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::filesystem::path& backup) override;
    FileStatus Copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
    FileStatus Delete(const std::filesystem::path& path) override;
    FileStatus CreateDirectories(const std::filesystem::path& path) override;
    FileStatus SyncDirectory(const std::filesystem::path& path) override;
};

}  // namespace engine
