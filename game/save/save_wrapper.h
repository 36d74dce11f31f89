#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/file_system.h"
#include "game/save/save_file.h"

namespace game {

struct SaveWrapperConfig {
    // Key prefix of a browser-storage wrapper; the file wrapper ignores it.
    std::string WebGLPrefix = "gameName";
};

// The only code that touches save files on disk. The save manager calls it under the file's
// lock, so one wrapper never runs two operations on the same file at once.
class ISaveWrapper {
public:
    virtual ~ISaveWrapper() = default;
    virtual void Init() = 0;
    // Never null: a missing or damaged file gives a new empty file.
    virtual std::unique_ptr<SaveFile> Load(const std::string& fileName) = 0;
    // The ordinary write; failures are logged, not reported.
    virtual void SaveRaw(const std::string& fileName, std::string_view json) = 0;
    virtual engine::FileStatus Delete(const std::string& fileName) = 0;
    // Whether ordinary writes may run on a background thread.
    virtual bool UseThreads() const = 0;
    virtual void Configure(const SaveWrapperConfig& config) = 0;
};

}  // namespace game
