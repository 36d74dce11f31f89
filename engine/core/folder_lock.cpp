/*
 * Keeps a second process out of a folder by taking a non-blocking flock on a file inside it. The
 * descriptor is the whole state: fd_ is stored only once the lock is won, and closing it gives the
 * lock up.
 */
#include "engine/core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

FolderLock::~FolderLock() { Release(); }

bool FolderLock::TryAcquire(const std::filesystem::path& folder, std::string* error) {
    Release();
    const auto file = folder / kFileName;
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        if (error)
            *error = err == EWOULDBLOCK ? "another copy of the game is already running on " + folder.string()
                                        : "cannot lock " + file.string() + ": " + std::strerror(err);
        return false;
    }
    // The holder's process id, for whoever looks; the lock itself is the flock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncated only after the lock is won, so a process that loses never wipes the holder's id.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    fd_ = fd;
    return true;
}

void FolderLock::Release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace engine
