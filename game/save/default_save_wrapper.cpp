#include "game/save/default_save_wrapper.h"

#include <exception>
#include <vector>

#include "engine/core/crash_point.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace game {
namespace {

constexpr const char* kNotInitialized = "save wrapper is not initialized";

void DevWarning(const std::string& message) { engine::LogManager::LogWarning(message, engine::LogCategory::Systems); }

}  // namespace

struct DefaultSaveWrapper::Attempt {
    Paths paths;
    std::filesystem::path folder;
    std::string_view json;
    bool hadFinal = false;
    bool replaced = false;
};

DefaultSaveWrapper::DefaultSaveWrapper(std::filesystem::path persistentDataFolder,
                                       std::shared_ptr<engine::FileSystem> fileSystem)
    : configuredFolder_(std::move(persistentDataFolder)),
      fs_(fileSystem ? std::move(fileSystem) : engine::FileSystem::Real()) {}

void DefaultSaveWrapper::Init() { persistentDataPath = configuredFolder_; }

DefaultSaveWrapper::Paths DefaultSaveWrapper::PathsFor(const std::string& fileName) const {
    const std::string save = fileName + std::string(kSaveExtension);
    const std::string legacy = fileName + std::string(kLegacyExtension);
    Paths p;
    p.finalFile = persistentDataPath / save;
    p.tempFile = persistentDataPath / (save + std::string(kTempExtension));
    p.backupFile = persistentDataPath / (save + std::string(kBackupExtension));
    p.legacyFile = persistentDataPath / legacy;
    p.legacyTempFile = persistentDataPath / (legacy + std::string(kTempExtension));
    return p;
}

bool DefaultSaveWrapper::Matches(const std::filesystem::path& path, std::string_view json) {
    std::string text;
    return fs_->ReadAll(path, text).Ok() && text == json;
}

DefaultSaveWrapper::Paths DefaultSaveWrapper::ResolvedPathsFor(const std::string& fileName) const {
    Paths p = PathsFor(fileName);
    std::filesystem::path target;
    // A chain that does not end keeps the link's own path, which then reads as not a regular file.
    if (fs_->ResolveSymlinks(p.finalFile, target).Ok() && target != p.finalFile) {
        p.finalFile = target;
        p.tempFile = target.string() + std::string(kTempExtension);
        p.backupFile = target.string() + std::string(kBackupExtension);
    }
    return p;
}

bool DefaultSaveWrapper::RecoverFromTemp(const std::filesystem::path& finalFile, const std::filesystem::path& temp,
                                         const std::string& warningPrefix, const std::string& errorPrefix,
                                         bool otherCopyExists, engine::FileStatus& unreadable) {
    if (fs_->Exists(finalFile) || !fs_->Exists(temp)) return false;
    std::string text, error;
    std::unique_ptr<SaveFile> parsed;
    // A file that cannot be read may still hold the only copy of the progress: never discard it.
    if (engine::FileStatus s = fs_->ReadAll(temp, text); !s.Ok()) {
        unreadable = s;
        return false;
    }
    // Only a complete file is promoted: a write cut off half-way (a migration killed mid-write)
    // must not hide what the other files still hold.
    if (!SaveFile::TryParse(text, parsed, error) || !parsed) {
        // Lost progress is an error; a cut-off copy of something still on disk is not.
        const std::string why = "the temporary file of an interrupted write is incomplete; it was discarded";
        if (otherCopyExists) DevWarning(warningPrefix + why);
        else engine::PlatformLog::Error(errorPrefix + why);
        fs_->Delete(temp);
        return false;
    }
    if (engine::FileStatus s = fs_->Rename(temp, finalFile); !s.Ok()) DevWarning(warningPrefix + s.message);
    return true;
}

std::optional<SaveDamage> DefaultSaveWrapper::TakeLoadDamage() {
    std::optional<SaveDamage> damage = std::move(damage_);
    damage_.reset();
    return damage;
}

std::optional<std::filesystem::path> DefaultSaveWrapper::KeepCopy(const std::string& fileName, std::string& error) {
    const Paths p = ResolvedPathsFor(fileName);
    if (fs_->KindOf(p.finalFile) != engine::FileKind::Regular) {
        error = "'" + p.finalFile.filename().string() + "' is not a regular file";
        return std::nullopt;
    }
    const std::filesystem::path folder = p.finalFile.parent_path();
    const std::string base = p.finalFile.filename().string() + std::string(kDamagedInfix) +
                             std::to_string(engine::Time::UtcNowUnixMillis() / 1000);
    for (int k = 1; k <= kMaxSetAsideNames; ++k) {
        const std::filesystem::path target = folder / (k == 1 ? base : base + "-" + std::to_string(k));
        if (fs_->KindOf(target) != engine::FileKind::Missing) continue;  // an earlier copy stays as it is
        if (engine::FileStatus s = fs_->Copy(p.finalFile, target); !s.Ok()) {
            error = s.message;
            return std::nullopt;
        }
        fs_->SyncDirectory(folder);
        return target;
    }
    error = "every set-aside name is taken";
    return std::nullopt;
}

std::unique_ptr<SaveFile> DefaultSaveWrapper::Load(const std::string& fileName) {
    damage_.reset();
    if (persistentDataPath.empty()) {
        engine::PlatformLog::Error("[Save]: Failed to read save '" + fileName + "': " + kNotInitialized);
        return SaveFile::CreateEmpty();
    }
    const Paths p = ResolvedPathsFor(fileName);
    const std::string readError = "[Save]: Failed to read save '" + fileName + "': ";
    engine::FileStatus tempUnreadable;
    RecoverFromTemp(p.finalFile, p.tempFile, "[Save]: Could not recover '" + fileName + "' from .tmp: ", readError,
                    fs_->Exists(p.legacyFile) || fs_->Exists(p.legacyTempFile), tempUnreadable);
    if (tempUnreadable.IsNotRegularFile()) {
        LeaveInPlace(fileName, p.tempFile, tempUnreadable.message);
    } else if (!tempUnreadable.Ok()) {
        // The interrupted write is all there is of the save.
        return LoadDamaged(fileName, p, p.tempFile, "the temporary file of an interrupted write: " + tempUnreadable.message);
    }

    if (!fs_->Exists(p.finalFile)) {
        if (std::unique_ptr<SaveFile> legacy = LoadLegacy(fileName, p)) return legacy;
    }

    const engine::FileKind kind = fs_->KindOf(p.finalFile);
    if (kind == engine::FileKind::Missing) return SaveFile::CreateEmpty();
    if (kind != engine::FileKind::Regular) {
        LeaveInPlace(fileName, p.finalFile, "'" + p.finalFile.string() + "' is not a regular file");
        return SaveFile::CreateEmpty();
    }
    std::string text;
    std::string error;
    std::unique_ptr<SaveFile> file;
    if (engine::FileStatus s = fs_->ReadAll(p.finalFile, text); !s.Ok()) {
        if (s.IsNotRegularFile()) {
            LeaveInPlace(fileName, p.finalFile, s.message);
            return SaveFile::CreateEmpty();
        }
        error = s.message;
    } else if (SaveFile::TryParse(text, file, error)) {
        // The text "null" holds no progress at all: an empty save, nothing to keep.
        return file ? std::move(file) : SaveFile::CreateEmpty();
    }
    return LoadDamaged(fileName, p, p.finalFile, error);
}

std::unique_ptr<SaveFile> DefaultSaveWrapper::LoadDamaged(const std::string& fileName, const Paths& p,
                                                          const std::filesystem::path& file, const std::string& reason) {
    // The reader quotes what it read last, which can be most of a file.
    constexpr size_t kReasonLength = 300;
    const std::string shortReason = reason.size() > kReasonLength ? reason.substr(0, kReasonLength) + "..." : reason;
    engine::PlatformLog::Error("[Save]: Failed to read save '" + fileName + "': " + shortReason);
    SaveDamage damage{fileName, shortReason, {}, false, false};
    // Never written over: one bad byte must not cost the player everything the file still holds.
    const int64_t now = engine::Time::UtcNowUnixMillis() / 1000;
    if (engine::FileStatus s = SetAside(file, p, now, damage.keptCopy); s.Ok()) {
        engine::PlatformLog::Warning("[Save]: Kept the unreadable save '" + fileName + "' as '" +
                                     damage.keptCopy.string() + "'.");
    } else {
        engine::PlatformLog::Error("[Save]: Could not set the unreadable save '" + fileName +
                                   "' aside; it is not written over until it can be: " + s.message);
        std::lock_guard lock(unmovedMutex_);
        unmoved_[fileName] = Unmoved{file, now};
    }

    // The version the last verified write replaced is the newest one known to have been whole.
    std::unique_ptr<SaveFile> restored;
    std::string text, error;
    if (fs_->KindOf(p.backupFile) == engine::FileKind::Regular) {
        engine::FileStatus s = fs_->ReadAll(p.backupFile, text);
        if (!s.Ok()) error = s.message;
        else if (SaveFile::TryParse(text, restored, error) && !restored) error = "it holds no save";
        if (!error.empty()) {
            restored.reset();
            engine::PlatformLog::Error("[Save]: The backup of '" + fileName + "' does not read either: " + error);
        }
    }
    if (restored) {
        damage.restoredFromBackup = true;
        // Stored under the final name at once, as a migration is, so that a crash before the
        // first save of this run does not start the next run from nothing.
        if (damage.keptCopy.empty() || fs_->Exists(p.finalFile)) {
            // The unreadable file is still there (or something took its place): not written over.
        } else if (engine::FileStatus s = SaveRaw(fileName, text); !s.Ok()) {
            DevWarning("[Save]: Could not store the backup of '" + fileName + "' as its save yet: " + s.message);
        }
    }
    damage_ = std::move(damage);
    return restored ? std::move(restored) : SaveFile::CreateEmpty();
}

void DefaultSaveWrapper::LeaveInPlace(const std::string& fileName, const std::filesystem::path& file,
                                      const std::string& reason) {
    engine::PlatformLog::Error("[Save]: Failed to read save '" + fileName + "': " + reason +
                               "; it is left as it is and never written over");
    damage_ = SaveDamage{fileName, reason, file, true, false};
}

engine::FileStatus DefaultSaveWrapper::SetAside(const std::filesystem::path& file, const Paths& p,
                                                int64_t unixSeconds, std::filesystem::path& keptAs) {
    const std::filesystem::path folder = p.finalFile.parent_path();
    const std::string base = p.finalFile.filename().string() + std::string(kDamagedInfix) + std::to_string(unixSeconds);
    engine::FileStatus s;
    // An earlier copy under the same name is never replaced: the next free suffix is taken.
    for (int k = 1; k <= kMaxSetAsideNames; ++k) {
        const std::filesystem::path target = folder / (k == 1 ? base : base + "-" + std::to_string(k));
        s = fs_->RenameNoReplace(file, target);
        if (s.Ok()) {
            fs_->SyncDirectory(folder);
            keptAs = target;
            return s;
        }
        if (s.kind != "EEXIST") break;
    }
    return s;
}

engine::FileStatus DefaultSaveWrapper::CheckWritable(const std::string& fileName, const Paths& p, bool withBackup) {
    std::vector<std::filesystem::path> replaced = {p.finalFile, p.tempFile};
    if (withBackup) replaced.push_back(p.backupFile);
    for (const auto& path : replaced) {
        const engine::FileKind kind = fs_->KindOf(path);
        if (kind != engine::FileKind::Missing && kind != engine::FileKind::Regular) {
            return engine::FileStatus::Failure(engine::FileStatus::kNotRegularFile,
                                               "'" + path.filename().string() + "' is not a regular file (write '" +
                                                   path.string() + "')");
        }
    }
    std::lock_guard lock(unmovedMutex_);
    auto it = unmoved_.find(fileName);
    if (it == unmoved_.end()) return engine::FileStatus::Success();
    if (!fs_->Exists(it->second.file)) {
        unmoved_.erase(it);  // someone else took it away: nothing of ours left to protect
        return engine::FileStatus::Success();
    }
    std::filesystem::path keptAs;
    engine::FileStatus s = SetAside(it->second.file, p, it->second.unixSeconds, keptAs);
    if (!s.Ok()) return engine::FileStatus::Failure(s.kind, "the unreadable save could not be set aside: " + s.message);
    engine::PlatformLog::Warning("[Save]: Kept the unreadable save '" + fileName + "' as '" + keptAs.string() + "'.");
    unmoved_.erase(it);
    return s;
}

std::unique_ptr<SaveFile> DefaultSaveWrapper::LoadLegacy(const std::string& fileName, const Paths& p) {
    engine::FileStatus tempUnreadable;
    RecoverFromTemp(p.legacyFile, p.legacyTempFile, "[Save]: Could not recover legacy '" + fileName + "' from .tmp: ",
                    "[Save]: Failed to read legacy save '" + fileName + "': ", false, tempUnreadable);
    if (!tempUnreadable.Ok()) {
        engine::PlatformLog::Error("[Save]: Failed to read legacy save '" + fileName +
                                   "': the temporary file of an interrupted write could not be read; it is kept: " +
                                   tempUnreadable.message);
    }
    if (!fs_->Exists(p.legacyFile)) return nullptr;

    std::string text;
    std::string error;
    std::unique_ptr<SaveFile> file;
    if (engine::FileStatus s = fs_->ReadAll(p.legacyFile, text); !s.Ok()) {
        error = s.message;
    } else if (!SaveFile::TryParse(text, file, error)) {
        file.reset();
    }
    if (!error.empty()) {
        engine::PlatformLog::Error("[Save]: Failed to read legacy save '" + fileName + "': " + error);
        return nullptr;
    }
    if (!file) return nullptr;

    // Store the text under the new name before the legacy file goes, so that a crash before the
    // first save of this run cannot lose the migrated progress.
    const auto keepLegacy = [&](const engine::FileStatus& s) {
        DevWarning("[Save]: Could not store migrated legacy save '" + fileName + "', keeping the legacy file: " +
                   s.message);
    };
    engine::FileStatus s = CheckWritable(fileName, p, false);
    if (s.Ok()) s = fs_->CreateDirectories(persistentDataPath);
    if (s.Ok()) s = fs_->WriteAll(p.tempFile, text, true);
    if (s.Ok()) s = fs_->Rename(p.tempFile, p.finalFile);
    if (!s.Ok()) {
        if (!s.IsNotRegularFile()) fs_->Delete(p.tempFile);  // leave the disk as it was, so the next load migrates again
        keepLegacy(s);
        return file;
    }
    // Until the folder is synced the new name may not survive a power cut; keep the old one.
    if (s = fs_->SyncDirectory(p.finalFile.parent_path()); !s.Ok()) {
        keepLegacy(s);
        return file;
    }
    if (engine::FileStatus d = fs_->Delete(p.legacyFile); !d.Ok()) {
        DevWarning("[Save]: Could not remove migrated legacy save '" + fileName + "': " + d.message);
    }
    return file;
}

engine::FileStatus DefaultSaveWrapper::SaveRaw(const std::string& fileName, std::string_view json) {
    if (persistentDataPath.empty()) {
        engine::PlatformLog::Error("[Save]: Failed to write save '" + fileName + "': " + kNotInitialized);
        return engine::FileStatus::Failure("EINVAL", kNotInitialized);
    }
    const Paths p = ResolvedPathsFor(fileName);
    engine::FileStatus s = CheckWritable(fileName, p, false);
    if (s.Ok()) s = fs_->CreateDirectories(p.finalFile.parent_path());
    // The temporary file is forced to the device before the rename: without that, a power cut
    // soon after the rename can leave an empty final file on common file systems. The folder is
    // not synced; an ordinary save may be lost to a power cut, but never damaged.
    if (s.Ok()) {
        s = fs_->WriteAll(p.tempFile, json, true);
        if (!s.Ok() && !s.IsNotRegularFile()) fs_->Delete(p.tempFile);
    }
    // A rename replaces an existing final file atomically, and no backup is kept here.
    if (s.Ok()) s = fs_->Rename(p.tempFile, p.finalFile);
    if (!s.Ok()) engine::PlatformLog::Error("[Save]: Failed to write save '" + fileName + "': " + s.message);
    return s;
}

engine::FileStatus DefaultSaveWrapper::Delete(const std::string& fileName) {
    if (persistentDataPath.empty()) return engine::FileStatus::Failure("EINVAL", kNotInitialized);
    const Paths p = PathsFor(fileName);
    // A link goes, not what it names; an interrupted write beside the target goes too. The backup
    // and set-aside copies stay: they are the last line of defence against a bad delete.
    const std::filesystem::path resolvedTemp = ResolvedPathsFor(fileName).tempFile;
    for (const auto& path : {p.finalFile, p.tempFile, resolvedTemp, p.legacyFile, p.legacyTempFile}) {
        if (!fs_->Exists(path)) continue;
        if (engine::FileStatus s = fs_->Delete(path); !s.Ok()) return s;
    }
    return engine::FileStatus::Success();
}

AtomicSaveOutcome DefaultSaveWrapper::TrySaveVerified(const std::string& fileName, std::optional<std::string_view> json,
                                                      std::string& error) {
    error.clear();
    if (persistentDataPath.empty()) {
        error = kNotInitialized;
        return AtomicSaveOutcome::Failed;
    }
    if (!json) {
        error = "payload is null";
        return AtomicSaveOutcome::Failed;
    }

    Attempt a;
    try {
        a.paths = ResolvedPathsFor(fileName);
        a.folder = a.paths.finalFile.parent_path();
        a.json = *json;
        // Refused before anything is touched, so the recovery below never removes what is not ours.
        if (engine::FileStatus s = CheckWritable(fileName, a.paths, true); !s.Ok()) {
            error = s.Describe();
            return AtomicSaveOutcome::Failed;
        }
        a.hadFinal = fs_->Exists(a.paths.finalFile);

        auto fail = [&](const engine::FileStatus& s) {
            error = s.Describe();
            return RecoverAfterFailure(a, error);
        };

        // Write the temporary file and force it to the device.
        if (auto s = fs_->CreateDirectories(a.folder); !s.Ok()) return fail(s);
        {
            std::unique_ptr<engine::WritableFile> file;
            if (auto s = fs_->OpenForWrite(a.paths.tempFile, file); !s.Ok()) return fail(s);
            if (auto s = file->Write(a.json); !s.Ok()) return fail(s);
            engine::ScopedCrashPoint("tmp_written");
            if (auto s = file->Sync(); !s.Ok()) return fail(s);
            engine::ScopedCrashPoint("tmp_synced");
            if (auto s = file->Close(); !s.Ok()) return fail(s);
        }
        if (!Matches(a.paths.tempFile, a.json)) {
            error = "temp file read-back mismatch";
            return RecoverAfterFailure(a, error);
        }
        engine::ScopedCrashPoint("tmp_closed");

        // Swap it in, keeping the previous version, and make the new name durable.
        if (a.hadFinal) {
            if (auto s = fs_->Replace(a.paths.tempFile, a.paths.finalFile, a.paths.backupFile); !s.Ok()) return fail(s);
        } else {
            if (auto s = fs_->Rename(a.paths.tempFile, a.paths.finalFile); !s.Ok()) return fail(s);
        }
        a.replaced = true;
        engine::ScopedCrashPoint("replaced");
        if (auto s = fs_->SyncDirectory(a.folder); !s.Ok()) return fail(s);
        engine::ScopedCrashPoint("dir_synced");

        if (!Matches(a.paths.finalFile, a.json)) {
            error = "final file read-back mismatch";
            return RecoverAfterFailure(a, error);
        }
        if (fs_->Exists(a.paths.tempFile)) fs_->Delete(a.paths.tempFile);
        engine::ScopedCrashPoint("committed");
        return AtomicSaveOutcome::Committed;
    } catch (const std::exception& e) {
        error = std::string("exception: ") + e.what();
        try {
            return RecoverAfterFailure(a, error);
        } catch (const std::exception& inner) {
            error = std::string("rollback failed: exception: ") + inner.what() + " (" + error + ")";
            return AtomicSaveOutcome::RollbackFailed;
        }
    }
}

AtomicSaveOutcome DefaultSaveWrapper::RecoverAfterFailure(const Attempt& a, std::string& error) {
    std::string previous = error;
    const Paths& p = a.paths;

    if (Matches(p.finalFile, a.json)) {
        fs_->Delete(p.tempFile);
        // Committed promises durability, so the folder must be synced here too.
        engine::FileStatus synced = fs_->SyncDirectory(a.folder);
        if (synced.Ok()) {
            error = "recovered: payload is already on disk (" + previous + ")";
            return AtomicSaveOutcome::Committed;
        }
        previous += "; " + synced.Describe();
    }

    if (a.replaced) {
        if (a.hadFinal) {
            if (!fs_->Exists(p.backupFile)) {
                error = "rollback failed: backup file is missing (" + previous + ")";
                return AtomicSaveOutcome::RollbackFailed;
            }
            if (engine::FileStatus s = fs_->Copy(p.backupFile, p.finalFile); !s.Ok()) {
                error = "rollback failed: " + s.Describe() + " (" + previous + ")";
                return AtomicSaveOutcome::RollbackFailed;
            }
        } else {
            // The new file must not survive a failed commit.
            if (engine::FileStatus s = fs_->Delete(p.finalFile); !s.Ok()) {
                error = "cleanup failed: " + s.Describe() + " (" + previous + ")";
                return AtomicSaveOutcome::RollbackFailed;
            }
            fs_->SyncDirectory(a.folder);
        }
    } else if (a.hadFinal && !fs_->Exists(p.finalFile)) {
        error = "pre-image lost: final file is missing after a failed replace (" + previous + ")";
        return AtomicSaveOutcome::RollbackFailed;
    }

    error = previous;
    if (fs_->Exists(p.finalFile)) {
        fs_->Delete(p.tempFile);
        return AtomicSaveOutcome::Failed;
    }
    if (engine::FileStatus s = fs_->Delete(p.tempFile); !s.Ok()) {
        error = "cleanup failed: " + s.Describe() + " (" + previous + ")";
        return AtomicSaveOutcome::RollbackFailed;
    }
    return AtomicSaveOutcome::Failed;
}

}  // namespace game
