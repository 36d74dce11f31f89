#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "game/core/sdk_behavior.h"
#include "game/save/save_file.h"
#include "game/save/save_file_metadata.h"

namespace game {

// A remote copy of save files. Callbacks come back on the main thread: a handler whose answers
// arrive on a thread of its own hands them over through the main-thread queue (game/core).
class ICloudSaveHandler {
public:
    virtual ~ICloudSaveHandler() = default;
    virtual void Init() = 0;
    virtual void Download(const std::string& fileName,
                          std::function<void(bool success, std::string cloudJson,
                                             std::optional<SaveFileMetadata> cloudMetadata)>
                              onComplete) = 0;
    virtual void Upload(const std::string& fileName, const std::string& json, const SaveFileMetadata& metadata,
                        std::function<void(bool success)> onComplete) = 0;
    virtual void Delete(const std::string& fileName, std::function<void(bool success)> onComplete) = 0;
    virtual bool IsAvailable() const = 0;
};

// An SDK behaviour that offers a cloud handler; the save controller discovers it at start.
class CloudSaveBehavior : public SDKBehavior {
public:
    virtual ICloudSaveHandler* GetConfiguredHandler() = 0;
    virtual float GetSyncTimeout() { return 10.0f; }
    void OnUserConsentReceived() override {}
};

enum class CloudConflictResolution {
    NoConflict = 0,
    LocalPreferred = 1,
    CloudPreferred = 2,
    LocalUnchanged = 3,
    CloudNew = 4,
    SyncFailed = 5
};

struct CloudSyncResult {
    bool success = false;
    std::shared_ptr<SaveFile> resolvedSave;
    CloudConflictResolution resolution = CloudConflictResolution::SyncFailed;
    std::optional<SaveFileMetadata> localMetadata;
    std::optional<SaveFileMetadata> cloudMetadata;
};

// The handler answers whenever the remote copy does, which may be after this manager is gone:
// an answer that arrives for a manager that no longer exists does nothing, not even its
// caller's completion.
class CloudSaveManager {
public:
    ICloudSaveHandler* handler = nullptr;
    std::map<std::string, SaveFileMetadata> localMetadataCache;

    CloudSaveManager() = default;
    // Each manager has its own life, so a copy would not be told apart from the original.
    CloudSaveManager(const CloudSaveManager&) = delete;
    CloudSaveManager& operator=(const CloudSaveManager&) = delete;

    void SetHandler(ICloudSaveHandler* h);
    bool IsConfigured() const { return handler && handler->IsAvailable(); }

    void SyncFromCloud(const std::string& fileName, std::shared_ptr<SaveFile> localSave,
                       std::function<void(CloudSyncResult)> onComplete);
    void SyncToCloud(const std::string& fileName, const SaveFile* file, std::function<void(bool)> onComplete);
    void DeleteCloud(const std::string& fileName, std::function<void(bool)> onComplete);

private:
    std::shared_ptr<const void> life_ = std::make_shared<char>();
};

}  // namespace game
