#include "game/save/default_save_wrapper.h"

#include <exception>

#include "engine/core/log.h"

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

void DefaultSaveWrapper::RecoverFromTemp(const std::filesystem::path& finalFile, const std::filesystem::path& temp,
                                         const std::string& warningPrefix, const std::string& errorPrefix,
                                         bool otherCopyExists) {
    if (fs_->Exists(finalFile) || !fs_->Exists(temp)) return;
    // Only a complete file is promoted: a write cut off half-way (a migration killed mid-write)
    // must not hide what the other files still hold.
    std::string text, error;
    std::unique_ptr<SaveFile> parsed;
    if (!fs_->ReadAll(temp, text).Ok() || !SaveFile::TryParse(text, parsed, error) || !parsed) {
        // Lost progress is an error; a cut-off copy of something still on disk is not.
        const std::string why = "the temporary file of an interrupted write is incomplete; it was discarded";
        if (otherCopyExists) DevWarning(warningPrefix + why);
        else engine::PlatformLog::Error(errorPrefix + why);
        fs_->Delete(temp);
        return;
    }
    if (engine::FileStatus s = fs_->Rename(temp, finalFile); !s.Ok()) DevWarning(warningPrefix + s.message);
}

std::unique_ptr<SaveFile> DefaultSaveWrapper::Load(const std::string& fileName) {
    if (persistentDataPath.empty()) {
        engine::PlatformLog::Error("[Save]: Failed to read save '" + fileName + "': " + kNotInitialized);
        return SaveFile::CreateEmpty();
    }
    const Paths p = PathsFor(fileName);
    RecoverFromTemp(p.finalFile, p.tempFile, "[Save]: Could not recover '" + fileName + "' from .tmp: ",
                    "[Save]: Failed to read save '" + fileName + "': ",
                    fs_->Exists(p.legacyFile) || fs_->Exists(p.legacyTempFile));

    if (!fs_->Exists(p.finalFile)) {
        if (std::unique_ptr<SaveFile> legacy = LoadLegacy(fileName, p)) return legacy;
    }

    if (fs_->Exists(p.finalFile)) {
        std::string text;
        std::string error;
        std::unique_ptr<SaveFile> file;
        if (engine::FileStatus s = fs_->ReadAll(p.finalFile, text); !s.Ok()) {
            error = s.message;
        } else if (SaveFile::TryParse(text, file, error) && file) {
            return file;
        }
        // A damaged final file is replaced by the next write; the backup is deliberately not
        // consulted, so a save never silently goes back in time.
        if (!error.empty()) engine::PlatformLog::Error("[Save]: Failed to read save '" + fileName + "': " + error);
    }
    return SaveFile::CreateEmpty();
}

std::unique_ptr<SaveFile> DefaultSaveWrapper::LoadLegacy(const std::string& fileName, const Paths& p) {
    RecoverFromTemp(p.legacyFile, p.legacyTempFile, "[Save]: Could not recover legacy '" + fileName + "' from .tmp: ",
                    "[Save]: Failed to read legacy save '" + fileName + "': ", false);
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
    engine::FileStatus s = fs_->CreateDirectories(persistentDataPath);
    if (s.Ok()) s = fs_->WriteAll(p.tempFile, text, true);
    if (s.Ok()) s = fs_->Rename(p.tempFile, p.finalFile);
    if (!s.Ok()) {
        fs_->Delete(p.tempFile);  // leave the disk as it was, so the next load migrates again
        keepLegacy(s);
        return file;
    }
    // Until the folder is synced the new name may not survive a power cut; keep the old one.
    if (s = fs_->SyncDirectory(persistentDataPath); !s.Ok()) {
        keepLegacy(s);
        return file;
    }
    if (engine::FileStatus d = fs_->Delete(p.legacyFile); !d.Ok()) {
        DevWarning("[Save]: Could not remove migrated legacy save '" + fileName + "': " + d.message);
    }
    return file;
}

void DefaultSaveWrapper::SaveRaw(const std::string& fileName, std::string_view json) {
    if (persistentDataPath.empty()) {
        engine::PlatformLog::Error("[Save]: Failed to write save '" + fileName + "': " + kNotInitialized);
        return;
    }
    const Paths p = PathsFor(fileName);
    engine::FileStatus s = fs_->CreateDirectories(persistentDataPath);
    // The temporary file is forced to the device before the rename: without that, a power cut
    // soon after the rename can leave an empty final file on common file systems. The folder is
    // not synced; an ordinary save may be lost to a power cut, but never damaged.
    if (s.Ok()) {
        s = fs_->WriteAll(p.tempFile, json, true);
        if (!s.Ok()) fs_->Delete(p.tempFile);
    }
    // A rename replaces an existing final file atomically, and no backup is kept here.
    if (s.Ok()) s = fs_->Rename(p.tempFile, p.finalFile);
    if (!s.Ok()) engine::PlatformLog::Error("[Save]: Failed to write save '" + fileName + "': " + s.message);
}

engine::FileStatus DefaultSaveWrapper::Delete(const std::string& fileName) {
    if (persistentDataPath.empty()) return engine::FileStatus::Failure("EINVAL", kNotInitialized);
    const Paths p = PathsFor(fileName);
    // The backup stays: it is the last line of defence against a bad delete.
    for (const auto& path : {p.finalFile, p.tempFile, p.legacyFile, p.legacyTempFile}) {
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
        a.paths = PathsFor(fileName);
        a.folder = persistentDataPath;
        a.json = *json;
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
            if (auto s = file->Sync(); !s.Ok()) return fail(s);
            if (auto s = file->Close(); !s.Ok()) return fail(s);
        }
        if (!Matches(a.paths.tempFile, a.json)) {
            error = "temp file read-back mismatch";
            return RecoverAfterFailure(a, error);
        }

        // Swap it in, keeping the previous version, and make the new name durable.
        if (a.hadFinal) {
            if (auto s = fs_->Replace(a.paths.tempFile, a.paths.finalFile, a.paths.backupFile); !s.Ok()) return fail(s);
        } else {
            if (auto s = fs_->Rename(a.paths.tempFile, a.paths.finalFile); !s.Ok()) return fail(s);
        }
        a.replaced = true;
        if (auto s = fs_->SyncDirectory(a.folder); !s.Ok()) return fail(s);

        if (!Matches(a.paths.finalFile, a.json)) {
            error = "final file read-back mismatch";
            return RecoverAfterFailure(a, error);
        }
        if (fs_->Exists(a.paths.tempFile)) fs_->Delete(a.paths.tempFile);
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
