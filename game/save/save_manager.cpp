/*
 * Keeps save files in memory and moves them between the disk, the cloud and the game. A save is
 * flushed to JSON on the calling thread, and that text goes to the wrapper either at once or
 * through a worker pool. Writes, verified commits and deletes first advance the file's serial and
 * then take its lock, so an older queued text cannot land on top of newer state. Worker outcomes
 * return through the main-thread queue, and a failed write makes the loaded file dirty again. Init
 * comes first: it loads the default file, reconciles it with the cloud and then does the same for
 * the named files.
 */
#include "game/save/save_manager.h"

#include <algorithm>

#include "engine/core/file_system.h"
#include "engine/core/log.h"
#include "engine/core/worker_pool.h"
#include "game/core/main_thread_queue.h"

namespace game {

using engine::LogCategory;
using engine::LogManager;

SaveManager::SaveManager(std::unique_ptr<ISaveWrapper> w, engine::WorkerPool* pool) : wrapper(std::move(w)), pool_(pool) {
    if (!pool_) {
        // Without a pool from the caller, the manager owns two workers. Two different files can
        // then be written in parallel, while writes of one file still queue up on its lock.
        ownPool_ = std::make_unique<engine::WorkerPool>(2);
        pool_ = ownPool_.get();
    }
}

SaveManager::~SaveManager() {
    // Queued writes hold references to this manager's locks and wrapper.
    WaitForBackgroundWrites();
    // Done only after the wait. Outcomes the workers have posted but the main thread has not yet
    // taken in are tied to this token, so they are dropped instead of reaching a destroyed
    // manager.
    life_.reset();
}

void SaveManager::WaitForBackgroundWrites() {
    if (pool_) pool_->WaitIdle();
}

void SaveManager::KeepCopyIfPartlyDamaged(const std::string& fileName, SaveFile& file) {
    std::optional<std::string> reason = file.TakePartialDamage();
    if (!reason) return;
    // The three flags are leftInPlace, restoredFromBackup and partial, in that order; only partial
    // is set here. The empty path stays empty if no copy can be kept.
    SaveDamage damage{fileName, *reason, {}, false, false, true};
    std::string error;
    {
        FileSync& sync = SyncFor(fileName);
        std::lock_guard lock(sync.lock);
        if (wrapper)
            if (auto kept = wrapper->KeepCopy(fileName, error)) damage.keptCopy = *kept;
    }
    if (damage.keptCopy.empty())
        engine::PlatformLog::Error("[Save]: Could not keep a copy of save '" + fileName + "' (" + *reason + "): " + error);
    else
        engine::PlatformLog::Warning("[Save]: Save '" + fileName + "' is partly unreadable (" + *reason +
                                     "); kept a copy as '" + damage.keptCopy.string() + "'.");
    // Raised after the lock is released. The mutex is not recursive, so a listener that saved this
    // same file while it was held would block forever.
    OnSaveDamaged.Invoke(damage);
}

FileSync& SaveManager::SyncFor(const std::string& name) {
    // Guards the map only, not the files. Workers never look up the map; they keep the reference
    // taken when their write was queued. Entries are held by pointer and never erased, so that
    // reference stays valid while the map grows.
    std::lock_guard lock(syncsMutex_);
    auto& slot = fileSyncs_[name];
    if (!slot) slot = std::make_unique<FileSync>();
    return *slot;
}

void SaveManager::Enter(const std::string& name, std::shared_ptr<SaveFile> file) {
    // Replaces a known name in place, so it keeps its position in the write order; only a new name
    // goes to the end.
    for (auto& [n, f] : loadedFiles)
        if (n == name) {
            f = std::move(file);
            return;
        }
    loadedFiles.emplace_back(name, std::move(file));
}

std::shared_ptr<SaveFile> SaveManager::Find(const std::string& name) const {
    for (auto& [n, f] : loadedFiles)
        if (n == name) return f;
    return nullptr;
}

void SaveManager::Forget(const std::string& name) {
    loadedFiles.erase(std::remove_if(loadedFiles.begin(), loadedFiles.end(), [&](auto& p) { return p.first == name; }),
                      loadedFiles.end());
    pendingCloudSync.erase(name);
}

void SaveManager::Init(const std::string& fileName, const std::vector<std::string>& namedFiles,
                       std::function<void()> onComplete) {
    defaultFileName = fileName;
    loadedFiles.clear();
    wrapper->Init();
    defaultFile = std::shared_ptr<SaveFile>(LoadFile(fileName));
    Enter(fileName, defaultFile);

    // The weak token is captured because the cloud may answer after the manager is gone. It has to
    // be tested before any member is touched.
    cloudManager.SyncFromCloud(fileName, defaultFile, [this, life = std::weak_ptr(life_), fileName, namedFiles,
                                                       onComplete](CloudSyncResult result) {
        if (life.expired()) return;
        // After a forced completion the game may already be changing the loaded file, so a late
        // result must not replace it.
        if (initForced) {
            LogManager::LogWarning(
                "[Save Manager]: Cloud sync completed after init timeout — result discarded to avoid overwriting "
                "in-use data.",
                LogCategory::Systems);
            return;
        }
        if (result.success && result.resolvedSave) {
            defaultFile = result.resolvedSave;
            switch (result.resolution) {
                // The file is queued for upload when there was no conflict or the local copy won.
                // When the cloud copy wins, the cloud already holds that text, so it is written to
                // disk instead.
                case CloudConflictResolution::NoConflict: pendingCloudSync.insert(fileName); break;
                case CloudConflictResolution::LocalPreferred:
                    LogManager::Log("[Save Manager]: Kept local save (local was newer)", LogCategory::Systems);
                    pendingCloudSync.insert(fileName);
                    break;
                case CloudConflictResolution::CloudPreferred:
                    LogManager::Log("[Save Manager]: Loaded cloud save (cloud was newer)", LogCategory::Systems);
                    defaultFile->Flush(false);
                    Enter(fileName, defaultFile);  // a failed write marks the file it names dirty
                    WriteSync(fileName, defaultFile->ToJson());
                    break;
                default: break;
            }
        } else {
            LogManager::Log("[Save Manager]: Cloud sync skipped or failed, using local", LogCategory::Systems);
        }
        // Covers the remaining outcomes too: whichever file was chosen, loadedFiles and
        // defaultFile must point to the same object, or Save would write a different one from the
        // one the game changes.
        Enter(fileName, defaultFile);
        ReconcileNamed(namedFiles, [this, onComplete] {
            IsSaveLoaded = true;
            if (onComplete) onComplete();
        });
    });
}

void SaveManager::ReconcileNamed(const std::vector<std::string>& names, std::function<void()> done) {
    // With no cloud or no names there is nothing to wait for. The named files are not loaded here
    // in that case; GetFile loads them on first request.
    if (!cloudManager.IsConfigured() || names.empty()) {
        done();
        return;
    }
    // Shared by all callbacks, because they outlive this call. The count covers list entries, so a
    // repeated name is counted and answered twice.
    auto remaining = std::make_shared<std::atomic<int>>(static_cast<int>(names.size()));
    for (const auto& name : names) {
        std::shared_ptr<SaveFile> local(LoadFile(name));
        cloudManager.SyncFromCloud(name, local, [this, life = std::weak_ptr(life_), name, local, remaining,
                                                 done](CloudSyncResult r) {
            if (life.expired()) return;
            std::shared_ptr<SaveFile> chosen = local;
            if (r.success && r.resolvedSave) {
                chosen = r.resolvedSave;
                if (r.resolution == CloudConflictResolution::LocalPreferred) {
                    LogManager::Log("[Save Manager]: Kept local save for '" + name + "' (local was newer)",
                                    LogCategory::Systems);
                    pendingCloudSync.insert(name);
                } else if (r.resolution == CloudConflictResolution::CloudPreferred) {
                    LogManager::Log("[Save Manager]: Loaded cloud save for '" + name + "' (cloud was newer)",
                                    LogCategory::Systems);
                    chosen->Flush(false);
                    Enter(name, chosen);
                    WriteSync(name, chosen->ToJson());
                } else if (r.resolution == CloudConflictResolution::NoConflict) {
                    pendingCloudSync.insert(name);
                }
            } else {
                LogManager::Log("[Save Manager]: Cloud sync skipped or failed for '" + name + "', using local",
                                LogCategory::Systems);
            }
            Enter(name, chosen);
            // fetch_sub returns the value before the subtraction. With three names the callbacks
            // see 3, 2 and 1, and the one that sees 1 is the last and runs done, in whatever order
            // the answers come.
            if (remaining->fetch_sub(1) == 1) done();
        });
    }
}

void SaveManager::ForceCompleteInit() {
    // Makes a default-file sync that is still pending discard its result when it arrives.
    initForced = true;
    IsSaveLoaded = true;
    LogManager::LogWarning("[Save Manager]: Init forcibly completed — cloud sync may not have finished.",
                           LogCategory::Systems);
}

void SaveManager::MarkAsSaveIsRequired() {
    for (auto& [name, file] : loadedFiles) file->MarkAsDirty();
}

std::unique_ptr<SaveFile> SaveManager::LoadFile(const std::string& name) {
    std::unique_ptr<SaveFile> file = wrapper->Load(name);
    file->Init();
    // Asked right after the load, since the wrapper only remembers the damage of its latest one.
    if (std::optional<SaveDamage> damage = wrapper->TakeLoadDamage()) {
        // The backup may not have reached the final name yet; the next save stores it.
        if (damage->restoredFromBackup) file->MarkAsDirty();
        OnSaveDamaged.Invoke(*damage);
    }
    return file;
}

void SaveManager::FlushKeepingDirty(SaveFile& file) {
    // Read before the flush, which clears the flag.
    const bool dirty = file.IsDirty();
    file.Flush(false);
    if (dirty) file.MarkAsDirty();
}

void SaveManager::WriteSync(const std::string& name, const std::string& json) {
    FileSync& sync = SyncFor(name);
    // Advancing before taking the lock makes queued writes stale at once. If one was queued with
    // serial 4, this makes the serial 5 and that write drops itself. One already running finishes
    // first and is then overwritten.
    sync.Advance();
    engine::FileStatus status;
    {
        std::lock_guard lock(sync.lock);
        status = wrapper->SaveRaw(name, json);
    }
    if (status.Ok()) LogManager::Log("[Save Manager]: Saved '" + name + "'.", LogCategory::Systems);
    // Called without the lock, because a listener of OnSaveFailed may start another save of this
    // file.
    OnWriteResult(name, status);
}

void SaveManager::OnWriteResult(const std::string& name, const engine::FileStatus& status) {
    if (status.Ok()) {
        // A landed write re-arms the notice. Fail, fail, succeed, fail raises OnSaveFailed twice:
        // on the first and the last failure.
        failureShown_.erase(name);
        return;
    }
    // The flush that made this text cleared the flag, but the text never reached the disk.
    if (auto file = Find(name)) file->MarkAsDirty();
    // insert reports true only when the name was not yet in the set, so repeated failures stay
    // silent.
    if (failureShown_.insert(name).second) OnSaveFailed.Invoke(name, status);
}

void SaveManager::WriteFile(const std::string& name, SaveFile& file, bool useThreads) {
    // Flush and serialise here, on the calling thread. The worker gets only the finished text and
    // never touches the live file, which the game may go on changing.
    file.Flush(true);
    std::string json = file.ToJson();
    if (useThreads && wrapper->UseThreads()) {
        FileSync& sync = SyncFor(name);
        // Each queued write remembers its own serial. If saves 7 and 8 are both waiting, write 7
        // reads 8 and drops itself, whichever of them a worker picks up first.
        const uint64_t serial = sync.Advance();
        // Until its outcome is handed over, the write holds the headless frames like any other
        // work off the main thread. The pool takes only copyable work, hence the shared token.
        auto work = std::make_shared<OutsideWork>(MainThread().BeginOutsideWork());
        // The manager outlives the work: its destructor waits for every queued write.
        pool_->Submit([this, &sync, serial, name, json = std::move(json), work, life = std::weak_ptr(life_)] {
            // Declared before the lock guard, so it is destroyed after it: the outcome is already
            // posted when the hold on the frames ends.
            const OutsideWork held = std::move(*work);  // ends when this write does, however it ends
            std::lock_guard lock(sync.lock);
            // Checked under the lock. Checked earlier, a newer write could land between the test
            // and SaveRaw and then be overwritten by this older text.
            if (sync.Read() != serial) {
                LogManager::Log("[Save Manager]: Dropped superseded background write of '" + name + "'.",
                                LogCategory::Systems);
                return;
            }
            engine::FileStatus status = wrapper->SaveRaw(name, json);
            if (status.Ok()) LogManager::Log("[Save Manager]: Saved '" + name + "'.", LogCategory::Systems);
            // Posted under the file's lock: outcomes of one file arrive in the order its writes
            // ran, so the last one taken in is the file's state.
            MainThread().Post(life, [this, name, status = std::move(status)] { OnWriteResult(name, status); });
        });
    } else {
        WriteSync(name, json);
    }
    // Set without waiting for a queued write, since the upload uses the file in memory and not the
    // one on disk.
    if (cloudManager.IsConfigured()) pendingCloudSync.insert(name);
}

bool SaveManager::Save(bool forceSave, bool useThreads) {
    bool wrote = false;
    // Copy: a write never changes the list, but keep the loop independent of it anyway.
    auto files = loadedFiles;
    for (auto& [name, file] : files) {
        // forceSave also writes clean files; without it only dirty ones are written.
        if (!file || !(forceSave || file->IsDirty())) continue;
        WriteFile(name, *file, useThreads);
        wrote = true;
    }
    return wrote;
}

AtomicSaveOutcome SaveManager::CommitAtomic(const std::string& fileName, const std::string& json, std::string& error) {
    error.clear();
    if (json.empty()) {
        error = "payload is empty";
        return AtomicSaveOutcome::Failed;
    }
    if (fileName.empty()) {
        error = "default save file name is not set";
        return AtomicSaveOutcome::Failed;
    }
    // Verified writing is an optional extra interface of the wrapper. Without it the commit fails
    // rather than falling back to an ordinary write, which could not give the same guarantee.
    auto* verified = dynamic_cast<IAtomicSaveWriter*>(wrapper.get());
    if (!verified) {
        error = "save wrapper does not support verified atomic writes";
        return AtomicSaveOutcome::Failed;
    }
    FileSync& sync = SyncFor(fileName);
    // Queued ordinary writes of this file become stale, so none can replace the committed text
    // later.
    sync.Advance();
    std::lock_guard lock(sync.lock);
    return verified->TrySaveVerified(fileName, json, error);
}

AtomicSaveOutcome SaveManager::TryCommitDefaultFile(std::string& error) {
    error.clear();
    if (!defaultFile) {
        error = "default save file is not loaded";
        return AtomicSaveOutcome::Failed;
    }
    defaultFile->Flush(true);
    std::string json = defaultFile->ToJson();
    auto outcome = CommitAtomic(defaultFileName, json, error);
    if (outcome == AtomicSaveOutcome::Committed) {
        // Takes the file off the upload list; an ordinary Save puts it back if the cloud is
        // configured.
        pendingCloudSync.erase(defaultFileName);
        failureShown_.erase(defaultFileName);
    } else {
        // What the flush counted is not known to be on disk.
        defaultFile->MarkAsDirty();
    }
    return outcome;
}

bool SaveManager::TryReplaceAllFromSnapshot(const std::string& json, std::string& error) {
    error.clear();
    if (json.empty()) {
        error = "payload is empty";
        return false;
    }
    std::unique_ptr<SaveFile> parsed;
    std::string parseError;
    // The text is parsed and initialised before anything is written, so a bad payload changes
    // neither disk nor memory.
    if (!SaveFile::TryParse(json, parsed, parseError)) {
        error = "payload is not a save file: " + parseError;
        return false;
    }
    if (!parsed) {
        error = "payload is not a save file";
        return false;
    }
    parsed->Init();
    auto outcome = CommitAtomic(defaultFileName, json, error);
    // Lets the caller tell this case from a plain failure, where the text carries no such prefix.
    if (outcome == AtomicSaveOutcome::RollbackFailed) error = "disk state unknown after a failed commit: " + error;
    if (outcome != AtomicSaveOutcome::Committed) return false;
    // Swapped in only once the disk holds the same text. Anyone still holding the old file has an
    // object that Save no longer writes.
    defaultFile = std::shared_ptr<SaveFile>(std::move(parsed));
    defaultDeleted_ = false;
    Enter(defaultFileName, defaultFile);
    pendingCloudSync.erase(defaultFileName);
    return true;
}

bool SaveManager::TryEvictDefaultFile(const std::function<bool()>& moveFiles) {
    if (!moveFiles) return false;
    WaitForBackgroundWrites();
    FileSync& sync = SyncFor(defaultFileName);
    sync.Advance();
    {
        std::lock_guard lock(sync.lock);
        // The callback runs with the file's lock held, so it must not save, delete or commit the
        // default file through this manager; that would wait on the same lock forever.
        if (!moveFiles()) return false;
    }
    defaultFile = std::shared_ptr<SaveFile>(SaveFile::CreateEmpty());
    defaultDeleted_ = false;
    Enter(defaultFileName, defaultFile);
    pendingCloudSync.erase(defaultFileName);
    return true;
}

std::optional<std::string> SaveManager::CaptureSnapshot() {
    if (!defaultFile) return std::nullopt;
    FlushKeepingDirty(*defaultFile);
    return defaultFile->ToJson();
}

bool SaveManager::RestoreSnapshot(const std::string& snapshotJson) {
    if (!defaultFile || snapshotJson.empty()) return false;
    // A text that does not restore is reported as false instead of letting the exception reach the
    // caller.
    try {
        // Whatever was waiting to be written still is: the disk may hold neither the snapshot nor
        // what came after it.
        defaultFile->RestoreSnapshot(snapshotJson, defaultFile->IsDirty());
    } catch (const std::exception& e) {
        engine::PlatformLog::Error(std::string("[Save Manager]: Could not restore a snapshot: ") + e.what());
        return false;
    }
    Enter(defaultFileName, defaultFile);
    return true;
}

void SaveManager::SyncPendingToCloud() {
    if (!cloudManager.IsConfigured() || pendingCloudSync.empty()) return;
    // Works on a copy and empties the set first, so a callback that fails during the loop can put
    // its name back without disturbing the iteration.
    auto names = pendingCloudSync;
    pendingCloudSync.clear();
    for (const auto& name : names) {
        auto file = Find(name);
        if (!file) continue;
        cloudManager.SyncToCloud(name, file.get(), [this, life = std::weak_ptr(life_), name](bool ok) {
            // The token is tested first, because the set belongs to the manager. A failed upload
            // is tried again at the next call.
            if (!life.expired() && !ok) pendingCloudSync.insert(name);
        });
    }
}

void SaveManager::DeleteFile(const std::string& fileName) {
    // Forgotten first, so that Save no longer finds it. Advancing the serial below then stops a
    // queued write from bringing the file back after the delete.
    Forget(fileName);
    FileSync& sync = SyncFor(fileName);
    sync.Advance();
    engine::FileStatus status;
    {
        std::lock_guard lock(sync.lock);
        status = wrapper->Delete(fileName);
    }
    if (!status.Ok()) engine::PlatformLog::Error("[Save Manager]: Could not delete '" + fileName + "': " + status.Describe());
    if (cloudManager.IsConfigured()) cloudManager.DeleteCloud(fileName, nullptr);
}

void SaveManager::DeleteDefaultFile() {
    DeleteFile(defaultFileName);
    defaultFile.reset();
    // Makes SaveCustom ignore the default name until a snapshot replaces the file or an eviction
    // starts it over.
    defaultDeleted_ = true;
}

std::shared_ptr<SaveFile> SaveManager::GetFile(const std::string& fileName) {
    // Passes as soon as Init has entered the default file, even while the cloud sync is still
    // running.
    if (!IsSaveLoaded && loadedFiles.empty()) {
        engine::PlatformLog::Error("[Save Manager]: Not initialized.");
        return nullptr;
    }
    if (auto f = Find(fileName)) return f;
    std::shared_ptr<SaveFile> file(LoadFile(fileName));
    Enter(fileName, file);
    return file;
}

std::unique_ptr<SaveFile> SaveManager::GetSaveFileCopy() {
    // The live file is the newest state even when its write is still queued, so the copy is made
    // from memory; the disk is read only when there is no default file, after pending writes.
    if (!defaultFile) {
        // Must come before taking the lock: a queued write needs that lock, so waiting while
        // holding it would never end.
        WaitForBackgroundWrites();
        FileSync& sync = SyncFor(defaultFileName);
        std::lock_guard lock(sync.lock);
        return LoadFile(defaultFileName);
    }
    FlushKeepingDirty(*defaultFile);
    std::unique_ptr<SaveFile> copy;
    std::string error;
    // If the text does not parse back, the caller gets an empty file, never null.
    if (!SaveFile::TryParse(defaultFile->ToJson(), copy, error) || !copy) copy = SaveFile::CreateEmpty();
    copy->Init();
    return copy;
}

void SaveManager::SaveCustom(SaveFile& file, const std::optional<std::string>& fileName) {
    const std::string name = fileName.value_or(defaultFileName);
    if (name == defaultFileName && defaultDeleted_) {
        LogManager::LogWarning("[Save Manager]: Ignored a custom save to the deleted default file.",
                               LogCategory::Systems);
        return;
    }
    // Goes to disk at once and supersedes queued writes of that name. On failure it is the loaded
    // file of that name, if there is one, that becomes dirty, not the object passed in.
    WriteSync(name, file.ToJson());
}

bool SaveManager::PresetsSave(const std::filesystem::path& presetPath, std::string* error) {
    if (!defaultFile) {
        if (error) *error = "default save file is not loaded";
        return false;
    }
    FlushKeepingDirty(*defaultFile);
    auto fs = engine::FileSystem::Real();
    // A bare file name has no parent to create. A folder that could not be created shows up as a
    // failure of the write below.
    if (presetPath.has_parent_path()) fs->CreateDirectories(presetPath.parent_path());
    auto status = fs->WriteAll(presetPath, defaultFile->ToJson(), true);
    if (!status.Ok()) {
        if (error) *error = status.Describe();
        return false;
    }
    return true;
}

}  // namespace game
