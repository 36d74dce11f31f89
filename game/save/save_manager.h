#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/save/atomic_save_writer.h"
#include "game/save/cloud_save.h"
#include "game/save/save_file.h"
#include "game/save/save_wrapper.h"

namespace engine {
class WorkerPool;
}

namespace game {

// One per file name: the lock every disk operation of that file holds, and the write serial that
// lets a newer write supersede an older queued one.
struct FileSync {
    std::mutex lock;
    std::atomic<uint64_t> Serial{0};
    uint64_t Advance() { return Serial.fetch_add(1, std::memory_order_seq_cst) + 1; }
    uint64_t Read() const { return Serial.load(std::memory_order_seq_cst); }
};

// Owns the loaded save files, their per-file write serialisation and the cloud manager.
class SaveManager {
public:
    explicit SaveManager(std::unique_ptr<ISaveWrapper> wrapper, engine::WorkerPool* pool = nullptr);
    ~SaveManager();

    std::unique_ptr<ISaveWrapper> wrapper;
    CloudSaveManager cloudManager;
    // Insertion order is the write order.
    std::vector<std::pair<std::string, std::shared_ptr<SaveFile>>> loadedFiles;
    std::set<std::string> pendingCloudSync;
    std::shared_ptr<SaveFile> defaultFile;
    std::string defaultFileName = "save";
    bool initForced = false;
    bool IsSaveLoaded = false;

    void Init(const std::string& fileName, const std::vector<std::string>& namedFiles, std::function<void()> onComplete);
    void ForceCompleteInit();

    template <class T> std::shared_ptr<T> GetSaveObject(const std::string& key) {
        if (!IsSaveLoaded || !defaultFile) return NotInitialized<T>();
        return defaultFile->GetSaveObject<T>(key);
    }
    template <class T> std::shared_ptr<T> GetSaveObject() {
        if (!IsSaveLoaded || !defaultFile) return NotInitialized<T>();
        return defaultFile->GetSaveObject<T>();
    }
    template <class T> std::shared_ptr<T> GetSaveObject(const std::string& fileName, const std::optional<std::string>& key) {
        if (!IsSaveLoaded) return NotInitialized<T>();
        auto file = GetFile(fileName);
        if (!file) return nullptr;
        return key ? file->GetSaveObject<T>(*key) : file->GetSaveObject<T>();
    }

    void MarkAsSaveIsRequired();
    // Returns true when at least one file was written or queued.
    bool Save(bool forceSave, bool useThreads);
    AtomicSaveOutcome TryCommitDefaultFile(std::string& error);
    AtomicSaveOutcome CommitAtomic(const std::string& fileName, const std::string& json, std::string& error);
    bool TryReplaceAllFromSnapshot(const std::string& json, std::string& error);
    std::optional<std::string> CaptureSnapshot();
    void RestoreSnapshot(const std::string& snapshotJson);
    void SyncPendingToCloud();
    void DeleteFile(const std::string& fileName);
    void DeleteDefaultFile();
    std::shared_ptr<SaveFile> GetFile(const std::string& fileName);
    std::unique_ptr<SaveFile> GetSaveFileCopy();
    void SaveCustom(SaveFile& file, const std::optional<std::string>& fileName);
    bool PresetsSave(const std::filesystem::path& presetPath, std::string* error);

    // Blocks until every queued background write has finished.
    void WaitForBackgroundWrites();
    FileSync& SyncFor(const std::string& fileName);

private:
    template <class T> std::shared_ptr<T> NotInitialized() {
        engine::PlatformLog::Error("[Save Manager]: Not initialized.");
        return nullptr;
    }
    void Enter(const std::string& name, std::shared_ptr<SaveFile> file);
    std::shared_ptr<SaveFile> Find(const std::string& name) const;
    void Forget(const std::string& name);
    void WriteFile(const std::string& name, SaveFile& file, bool useThreads);
    void WriteSync(const std::string& name, const std::string& json);
    void ReconcileNamed(const std::vector<std::string>& names, std::function<void()> done);

    engine::WorkerPool* pool_;
    std::unique_ptr<engine::WorkerPool> ownPool_;
    std::mutex syncsMutex_;
    std::map<std::string, std::unique_ptr<FileSync>> fileSyncs_;
    bool defaultDeleted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
