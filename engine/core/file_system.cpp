/*
 * Does file work through POSIX calls and turns each failure into a FileStatus holding an errno
 * name and a message with the operation and path. Opening a file for writing yields a handle that
 * owns both the descriptor and an exclusive lock, and closing it gives up both. Whole-file writes
 * and copies are built on that handle, and replacing a file is built on links, renames and, where
 * links are refused, a copy. A rename does not sync the folder: a caller who needs the new name to
 * survive a power cut must sync the directory afterwards.
 */
#include "engine/core/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace engine {
namespace {

// Null for a value not listed, which FromErrno then spells as a number. EWOULDBLOCK and EOPNOTSUPP
// have no case because on Linux they equal EAGAIN and ENOTSUP, and a duplicate label would not
// compile.
const char* ErrnoName(int err) {
    switch (err) {
        case EPERM: return "EPERM";
        case ENOENT: return "ENOENT";
        case ENXIO: return "ENXIO";
        case EIO: return "EIO";
        case EBADF: return "EBADF";
        case EAGAIN: return "EAGAIN";
        case ENOMEM: return "ENOMEM";
        case EACCES: return "EACCES";
        case EBUSY: return "EBUSY";
        case EEXIST: return "EEXIST";
        case EXDEV: return "EXDEV";
        case ENOTDIR: return "ENOTDIR";
        case EISDIR: return "EISDIR";
        case EINVAL: return "EINVAL";
        case EMFILE: return "EMFILE";
        case ENFILE: return "ENFILE";
        case EFBIG: return "EFBIG";
        case ENOSPC: return "ENOSPC";
        case EROFS: return "EROFS";
        case EMLINK: return "EMLINK";
        case ENAMETOOLONG: return "ENAMETOOLONG";
        case ENOTEMPTY: return "ENOTEMPTY";
        case ELOOP: return "ELOOP";
        case EDQUOT: return "EDQUOT";
        case ENOTSUP: return "ENOTSUP";
        case ENOSYS: return "ENOSYS";
        default: return nullptr;
    }
}

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Reads the global errno, so it must run straight after the failed call. Callers that still have a
// descriptor to close build the status first, since close() may overwrite errno.
FileStatus Errno(std::string_view op, const std::filesystem::path& p) {
    return FileStatus::FromErrno(errno, std::string(op) + " " + Quote(p));
}

FileStatus Errno(std::string_view op, const std::filesystem::path& a, const std::filesystem::path& b) {
    return FileStatus::FromErrno(errno, std::string(op) + " " + Quote(a) + " -> " + Quote(b));
}

// Sole owner of an open, locked descriptor; fd_ is -1 once closed. After that Write and Sync fail
// with EBADF, while another Close succeeds and does nothing.
class PosixWritableFile final : public WritableFile {
public:
    PosixWritableFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    ~PosixWritableFile() override {
        // Reached with an open descriptor when a caller returns early on an error. Closing also
        // drops the lock, but a close error is lost here, so a caller who cares must call Close
        // itself.
        if (fd_ >= 0) ::close(fd_);
    }

    FileStatus Write(std::string_view bytes) override {
        if (fd_ < 0) return FileStatus::FromErrno(EBADF, "write " + Quote(path_));
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            // write() may accept fewer bytes than asked: of 10 bytes it may take 6, and the next
            // round sends the last 4 from p + 6. A failure midway leaves the earlier bytes in the
            // file.
            ssize_t n = ::write(fd_, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Errno("write", path_);
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return {};
    }

    FileStatus Sync() override {
        if (fd_ < 0) return FileStatus::FromErrno(EBADF, "sync " + Quote(path_));
        if (::fsync(fd_) != 0) return Errno("sync", path_);
        return {};
    }

    FileStatus Close() override {
        if (fd_ < 0) return {};
        int fd = fd_;
        // Cleared before close() so that the destructor cannot close the same number again, which
        // by then may belong to a file opened elsewhere.
        fd_ = -1;
        // The descriptor is gone after close() even when it reports an error, so never retry.
        if (::close(fd) != 0) return Errno("close", path_);
        return {};
    }

private:
    int fd_;
    std::filesystem::path path_;
};

}  // namespace

// The kind is never empty, so the result always counts as a failure. ENOSPC for a write to 'a'
// gives kind "ENOSPC" and message "No space left on device (write 'a')"; Reason() cuts at the
// first " (", so that separator has to stay as it is.
FileStatus FileStatus::FromErrno(int err, std::string_view what) {
    const char* name = ErrnoName(err);
    std::string kind = name ? name : "errno " + std::to_string(err);
    return Failure(std::move(kind), std::string(std::strerror(err)) + " (" + std::string(what) + ")");
}

// Default for file systems without an operation of their own: it asks the subclass's Exists and
// then its Rename. No system call failed here, so EEXIST is passed explicitly.
FileStatus FileSystem::RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (Exists(to)) return FileStatus::FromErrno(EEXIST, "rename " + Quote(from) + " -> " + Quote(to));
    return Rename(from, to);
}

// Writes in place, so a failure after the open leaves the file empty or partly written. Each early
// return destroys the handle, which closes the file and frees the lock. The result of Close is
// returned because some file systems report a failed write only then.
FileStatus FileSystem::WriteAll(const std::filesystem::path& path, std::string_view bytes, bool syncToDevice) {
    std::unique_ptr<WritableFile> file;
    if (FileStatus s = OpenForWrite(path, file); !s.Ok()) return s;
    if (FileStatus s = file->Write(bytes); !s.Ok()) return s;
    if (syncToDevice) {
        if (FileStatus s = file->Sync(); !s.Ok()) return s;
    }
    return file->Close();
}

std::shared_ptr<FileSystem> FileSystem::Real() {
    static const std::shared_ptr<FileSystem> real = std::make_shared<PosixFileSystem>();
    return real;
}

bool PosixFileSystem::Exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

FileKind PosixFileSystem::KindOf(const std::filesystem::path& path) {
    struct stat st {};
    // ENOTDIR means a parent in the path is not a folder, so nothing can exist under that name.
    // Other errors leave the question open and must not pass for absence.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Other;
    if (S_ISREG(st.st_mode)) return FileKind::Regular;
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return FileKind::Other;
}

FileStatus PosixFileSystem::ResolveSymlinks(const std::filesystem::path& path, std::filesystem::path& out) {
    std::filesystem::path current = path;
    // The same bound the kernel puts on a chain of links.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        // A name that cannot be looked up ends the chain successfully too, which is how a dangling
        // link yields the place where its file would be.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = current;
            return {};
        }
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return FileStatus::FromErrno(ec.value(), "read link " + Quote(current));
        // A relative target counts from the folder holding the link, not from the working
        // directory: /a/b pointing to ../c becomes /a/../c, then /c.
        current = target.is_absolute() ? target : (current.parent_path() / target).lexically_normal();
    }
    return FileStatus::FromErrno(ELOOP, "resolve links " + Quote(path));
}

FileStatus PosixFileSystem::ReadAll(const std::filesystem::path& path, std::string& out) {
    out.clear();
    // Non-blocking, so that opening a FIFO nobody writes to returns at once instead of hanging.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Errno("open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        FileStatus s = Errno("stat", path);
        ::close(fd);
        return s;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileStatus::NotRegularFile("read " + Quote(path));
    }
    // The size only saves reallocations. The loop reads until read() returns 0, so a file that
    // changes length meanwhile is still read to its actual end.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            FileStatus s = Errno("read", path);
            ::close(fd);
            // A failed read hands back no partial content that a caller could take for the whole
            // file.
            out.clear();
            return s;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
}

FileStatus PosixFileSystem::OpenForWrite(const std::filesystem::path& path, std::unique_ptr<WritableFile>& out) {
    out.reset();
    // Truncate only once the lock is held, so a writer that is refused never damages the holder's
    // file. Non-blocking, so that a FIFO without a reader fails with ENXIO instead of waiting.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        if (errno == ENXIO) return FileStatus::NotRegularFile("open " + Quote(path));
        return Errno("open", path);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        FileStatus s = Errno("stat", path);
        ::close(fd);
        return s;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileStatus::NotRegularFile("open " + Quote(path));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The lock belongs to this open descriptor, so a second open for writing is refused with
    // EAGAIN even within the same process. It is advisory: it holds off only those who also ask
    // for it, and ReadAll does not.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        FileStatus s = Errno("lock", path);
        ::close(fd);
        return s;
    }
    if (::ftruncate(fd, 0) != 0) {
        FileStatus s = Errno("truncate", path);
        ::close(fd);
        return s;
    }
    // From here the handle owns the descriptor; every earlier exit had to close it by hand.
    out = std::make_unique<PosixWritableFile>(fd, path);
    return {};
}

FileStatus PosixFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Errno("rename", from, to);
    return {};
}

FileStatus PosixFileSystem::RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The kernel checks and renames in one step. EINVAL or ENOSYS means the flag or the call is
    // not supported, which leads to the fallbacks below; any other error, EEXIST included, is
    // final.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return Errno("rename", from, to);
    // File systems without the flag: a hard link refuses an existing name just as well.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // For a moment both names refer to the same file. If the old one cannot be removed, both
        // remain and the call reports failure although `to` now exists.
        if (::unlink(from.c_str()) != 0) return Errno("remove", from);
        return {};
    }
    // Only errors saying that a hard link is not possible here go on to the last fallback. An
    // existing `to` gives EEXIST and stops, as it does with renameat2.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) return Errno("rename", from, to);
    return FileSystem::RenameNoReplace(from, to);
}

FileStatus PosixFileSystem::Replace(const std::filesystem::path& source, const std::filesystem::path& destination,
                                    const std::filesystem::path& backup) {
    // Both files are checked before the old backup is removed, so a missing source or destination
    // does not cost the caller that backup.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return Errno("replace", source, destination);
    if (::stat(destination.c_str(), &st) != 0) return Errno("replace", source, destination);
    // The backup becomes a second name of the current destination, so the destination itself is
    // never missing: the only step that touches it is the final atomic rename.
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return Errno("remove backup", backup);
    // link() refuses an existing name, hence the removal above. If the destination is file A and
    // the source file B, A now has two names; the final rename points the destination at B and
    // leaves A under the backup name.
    if (::link(destination.c_str(), backup.c_str()) != 0) {
        const int err = errno;
        // File systems without hard links get a copy instead.
        if (err != EPERM && err != EXDEV && err != ENOTSUP && err != EMLINK && err != EOPNOTSUPP) {
            return FileStatus::FromErrno(err, "link " + Quote(destination) + " -> " + Quote(backup));
        }
        // The copy is synced before the rename drops the destination's old content. If copying
        // fails, the destination is still untouched.
        if (FileStatus s = Copy(destination, backup); !s.Ok()) return s;
    }
    return Rename(source, destination);
}

// The source is read completely into memory before `to` is opened, so an unreadable source does
// not truncate an existing `to`.
FileStatus PosixFileSystem::Copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::string bytes;
    if (FileStatus s = ReadAll(from, bytes); !s.Ok()) return s;
    return WriteAll(to, bytes, true);
}

FileStatus PosixFileSystem::Delete(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Errno("delete", path);
    return {};
}

FileStatus PosixFileSystem::CreateDirectories(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return FileStatus::FromErrno(ec.value(), "create directories " + Quote(path));
    return {};
}

FileStatus PosixFileSystem::SyncDirectory(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Errno("open directory", path);
    int rc = ::fsync(fd);
    // Saved before close(), which may change errno; the value means something only when rc is not
    // 0.
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder and say so with EINVAL; nothing more can be done there.
    if (rc != 0 && err != EINVAL) return FileStatus::FromErrno(err, "sync directory " + Quote(path));
    return {};
}

}  // namespace engine
