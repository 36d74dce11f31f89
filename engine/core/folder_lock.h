#pragma once
#include <filesystem>
#include <string>

namespace engine {

// An exclusive lock on a folder for the life of the object, held through a lock file inside it.
// Two copies of the game on one data folder would each overwrite the other's progress; the
// second one finds the lock taken and refuses to start. The kernel drops the lock when the
// process ends, however it ends, so a crash never leaves the folder locked.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False with the reason when another process holds the lock or the file cannot be opened.
    bool TryAcquire(const std::filesystem::path& folder, std::string* error);
    void Release();
    bool held() const { return fd_ >= 0; }

    static constexpr const char* kFileName = ".lock";

private:
    int fd_ = -1;
};

}  // namespace engine
