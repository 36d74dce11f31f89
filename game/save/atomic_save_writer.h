#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace game {

enum class AtomicSaveOutcome {
    // The final file holds exactly the payload (also after a recovery that found it already there).
    Committed = 0,
    // The payload was not committed; the final file is as it was before (or absent) and the
    // leftovers are gone.
    Failed = 1,
    // Neither the payload nor the previous version is known to be in the final file.
    RollbackFailed = 2,
};

const char* ToString(AtomicSaveOutcome outcome);

// A writer that can report whether a payload is known to be on disk.
class IAtomicSaveWriter {
public:
    virtual ~IAtomicSaveWriter() = default;
    // Never throws. `json` is none for a missing payload; `error` is set for every outcome but a
    // plain Committed.
    virtual AtomicSaveOutcome TrySaveVerified(const std::string& fileName, std::optional<std::string_view> json,
                                              std::string& error) = 0;
};

}  // namespace game
