#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/file_system.h"
#include "game/save/save_file.h"

namespace game {

struct SaveWrapperConfig {
    // Key prefix of a browser-storage wrapper; the file wrapper ignores it.
    std::string WebGLPrefix = "gameName";
};

// A save file that was there at start but did not read, and what became of it.
struct SaveDamage {
    std::string fileName;  // the save's name, "save"
    std::string reason;    // why it did not read
    // Where the unreadable bytes are now: the copy set aside, or the file itself when it was left
    // in place. Empty when they could not be set aside; the name is then not written until they are.
    std::filesystem::path keptCopy;
    // Not a regular file (a FIFO, a device, a folder): nothing was moved, nothing is written over it.
    bool leftInPlace = false;
    // The game goes on from the version the last verified write replaced, instead of from nothing.
    bool restoredFromBackup = false;
    // The file read, but one of its parts did not read as its type and starts over from a
    // default; a copy of the whole file was kept before anything writes over that part.
    bool partial = false;
};

// The only code that touches save files on disk. The save manager calls it under the file's
// lock, so one wrapper never runs two operations on the same file at once.
class ISaveWrapper {
public:
    virtual ~ISaveWrapper() = default;
    virtual void Init() = 0;
    // Never null: a missing or damaged file gives a new empty file (or what a backup held).
    virtual std::unique_ptr<SaveFile> Load(const std::string& fileName) = 0;
    // What the last Load found damaged, handed over once.
    virtual std::optional<SaveDamage> TakeLoadDamage() { return std::nullopt; }
    // Copies the file as it is on disk to an unused set-aside name (never replacing one) and
    // returns where; nothing, with the reason, when it cannot.
    virtual std::optional<std::filesystem::path> KeepCopy(const std::string& fileName, std::string& error) {
        (void)fileName;
        error = "this storage keeps no copies";
        return std::nullopt;
    }
    // The ordinary write; failures are logged and returned, and the disk keeps the last good file.
    virtual engine::FileStatus SaveRaw(const std::string& fileName, std::string_view json) = 0;
    virtual engine::FileStatus Delete(const std::string& fileName) = 0;
    // Whether ordinary writes may run on a background thread.
    virtual bool UseThreads() const = 0;
    virtual void Configure(const SaveWrapperConfig& config) = 0;
};

}  // namespace game
