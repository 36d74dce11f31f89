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

#include "engine/core/event.h"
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

    // A save file did not read when it was loaded (see SaveDamage). Raised on the main thread,
    // in the frame of the load. The save layer shows nothing itself; the shell tells the player.
    static inline engine::Event<const SaveDamage&> OnSaveDamaged;
    // An ordinary write of a file failed (file name, what the disk said). Raised once, on the main
    // thread, when a file starts failing; a write of it that lands again re-arms it. The file
    // stays dirty, so the next save tries again, and the disk keeps its last good file.
    static inline engine::Event<const std::string&, const engine::FileStatus&> OnSaveFailed;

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
        auto object = defaultFile->GetSaveObject<T>(key);
        KeepCopyIfPartlyDamaged(defaultFileName, *defaultFile);
        return object;
    }
    template <class T> std::shared_ptr<T> GetSaveObject() {
        if (!IsSaveLoaded || !defaultFile) return NotInitialized<T>();
        auto object = defaultFile->GetSaveObject<T>();
        KeepCopyIfPartlyDamaged(defaultFileName, *defaultFile);
        return object;
    }
    template <class T> std::shared_ptr<T> GetSaveObject(const std::string& fileName, const std::optional<std::string>& key) {
        if (!IsSaveLoaded) return NotInitialized<T>();
        auto file = GetFile(fileName);
        if (!file) return nullptr;
        auto object = key ? file->GetSaveObject<T>(*key) : file->GetSaveObject<T>();
        KeepCopyIfPartlyDamaged(fileName, *file);
        return object;
    }

    // A part of a file that did not read as its type starts over from a default, and the next
    // write of the file replaces its stored text: first a copy of the file as it is on disk is
    // kept aside, and OnSaveDamaged tells the player. Once per file and run.
    void KeepCopyIfPartlyDamaged(const std::string& fileName, SaveFile& file);

    void MarkAsSaveIsRequired();
    // Returns true when at least one file was written or queued.
    bool Save(bool forceSave, bool useThreads);
    AtomicSaveOutcome TryCommitDefaultFile(std::string& error);
    AtomicSaveOutcome CommitAtomic(const std::string& fileName, const std::string& json, std::string& error);
    bool TryReplaceAllFromSnapshot(const std::string& json, std::string& error);
    // Runs `moveFiles` while the default file's disk copy is its alone: every queued write has
    // finished (a later one would be superseded) and the file's lock is held throughout. When it
    // returns true the in-memory file starts over empty and clean, so nothing it held is written
    // back to where the files were; when it returns false the in-memory file is left as it was.
    bool TryEvictDefaultFile(const std::function<bool()>& moveFiles);
    // Neither changes whether the file still has changes to write.
    std::optional<std::string> CaptureSnapshot();
    // False when there is no default file, the text is empty or it does not restore (the file is
    // then unchanged).
    bool RestoreSnapshot(const std::string& snapshotJson);
    void SyncPendingToCloud();
    void DeleteFile(const std::string& fileName);
    void DeleteDefaultFile();
    std::shared_ptr<SaveFile> GetFile(const std::string& fileName);
    std::unique_ptr<SaveFile> GetSaveFileCopy();
    void SaveCustom(SaveFile& file, const std::optional<std::string>& fileName);
    bool PresetsSave(const std::filesystem::path& presetPath, std::string* error);

    // Blocks until every queued background write has finished. Their outcomes (a failed one
    // makes its file dirty again and may raise OnSaveFailed) come back through the main-thread
    // queue, so the next drain takes them in.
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
    // Loads a file through the wrapper and reports what it found damaged.
    std::unique_ptr<SaveFile> LoadFile(const std::string& name);
    void WriteFile(const std::string& name, SaveFile& file, bool useThreads);
    void WriteSync(const std::string& name, const std::string& json);
    void OnWriteResult(const std::string& name, const engine::FileStatus& status);
    // Flushes without counting and keeps the dirty flag: the text is not going to disk.
    static void FlushKeepingDirty(SaveFile& file);
    void ReconcileNamed(const std::vector<std::string>& names, std::function<void()> done);

    engine::WorkerPool* pool_;
    std::unique_ptr<engine::WorkerPool> ownPool_;
    std::mutex syncsMutex_;
    std::map<std::string, std::unique_ptr<FileSync>> fileSyncs_;
    bool defaultDeleted_ = false;
    // Files whose failing writes the player has been told about (main thread).
    std::set<std::string> failureShown_;
    // Expires when the manager goes: what a worker or the cloud hands back later does nothing.
    std::shared_ptr<const void> life_ = std::make_shared<char>();
};

}  // namespace game
