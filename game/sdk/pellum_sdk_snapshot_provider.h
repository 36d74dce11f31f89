#pragma once
#include <string>

namespace game {

// What the game answers the host's cloud questions with. Always called on the main thread: the
// bridge client hands the host's calls over and waits for them.
class PellumSdkSnapshotProvider {
public:
    virtual ~PellumSdkSnapshotProvider() = default;
    virtual std::string BuildSnapshot() = 0;
    virtual void ApplySnapshot(const std::string& dataJson) = 0;
    virtual std::string MigrateSnapshot(const std::string& dataJson) { return dataJson; }
    virtual bool HasPersistableData(const std::string& dataJson) {
        (void)dataJson;
        return false;
    }
};

}  // namespace game
