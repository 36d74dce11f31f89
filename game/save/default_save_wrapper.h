#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/file_system.h"
#include "game/save/atomic_save_writer.h"
#include "game/save/save_wrapper.h"

namespace game {

// The save writer of the game: save files in the app's data folder. For a file name N:
//   N.save                 the final file
//   N.save.tmp             a write in progress
//   N.save.bak             the version a verified write replaced (read back only when N.save is
//                          damaged, never deleted)
//   N.save.damaged-<unix seconds>[-k]
//                          a final file (or a lone temporary file) that did not read, set aside
//                          at start instead of being written over; never read or deleted
//   N.json(.tmp)           the final (temporary) file of older versions of the game, migrated on load
// When N.save is a symbolic link, the save is read and written at the link's target, with the
// temporary file, the backup and set-aside copies beside the target, so the link stays a link.
// Only regular files are read or replaced: a FIFO, a device or a folder under one of these names
// is left alone and every write to that name is refused.
class DefaultSaveWrapper final : public ISaveWrapper, public IAtomicSaveWriter {
public:
    static constexpr std::string_view kSaveExtension = ".save";
    static constexpr std::string_view kTempExtension = ".tmp";
    static constexpr std::string_view kBackupExtension = ".bak";
    static constexpr std::string_view kLegacyExtension = ".json";
    static constexpr std::string_view kDamagedInfix = ".damaged-";
    // Set-aside names tried for one second's worth of damaged files before giving up.
    static constexpr int kMaxSetAsideNames = 100;

    struct Paths {
        std::filesystem::path finalFile, tempFile, backupFile, legacyFile, legacyTempFile;
    };

    // The folder is taken over at Init(); until then every operation reports that the wrapper is
    // not initialised.
    explicit DefaultSaveWrapper(std::filesystem::path persistentDataFolder,
                                std::shared_ptr<engine::FileSystem> fileSystem = engine::FileSystem::Real());

    void Init() override;
    // Recovers an interrupted write (N.save.tmp without N.save) and migrates N.json; a missing
    // final file gives a new empty file. A final file that does not read is set aside (see
    // above), and the game goes on from N.save.bak when that reads, else from a new empty file;
    // TakeLoadDamage() then tells what happened.
    std::unique_ptr<SaveFile> Load(const std::string& fileName) override;
    std::optional<SaveDamage> TakeLoadDamage() override;
    std::optional<std::filesystem::path> KeepCopy(const std::string& fileName, std::string& error) override;
    // Writes N.save.tmp and renames it over N.save; on failure N.save is as it was.
    engine::FileStatus SaveRaw(const std::string& fileName, std::string_view json) override;
    // Removes N.save, N.save.tmp, N.json and N.json.tmp; stops at the first error.
    engine::FileStatus Delete(const std::string& fileName) override;
    bool UseThreads() const override { return true; }
    void Configure(const SaveWrapperConfig&) override {}

    // The temporary file is forced to the device and read back, the previous final file is kept
    // as N.save.bak, the final file is read back, and the folder is synced after each rename, so
    // Committed means the payload survives a power cut. After any failure the disk is brought
    // back to the payload or to the previous version, and the outcome says which.
    AtomicSaveOutcome TrySaveVerified(const std::string& fileName, std::optional<std::string_view> json,
                                      std::string& error) override;

    Paths PathsFor(const std::string& fileName) const;
    const std::filesystem::path& PersistentDataPath() const { return persistentDataPath; }
    // The file system every file of this wrapper goes through.
    const std::shared_ptr<engine::FileSystem>& Files() const { return fs_; }

private:
    struct Attempt;
    // A file that did not read and could not be set aside yet: its name is not written until it is.
    struct Unmoved {
        std::filesystem::path file;
        int64_t unixSeconds = 0;
    };
    bool Matches(const std::filesystem::path& path, std::string_view json);
    AtomicSaveOutcome RecoverAfterFailure(const Attempt& attempt, std::string& error);
    // PathsFor with a symbolic link at the final file followed.
    Paths ResolvedPathsFor(const std::string& fileName) const;
    // Promotes `temp` to `final` when only the temporary file is there. A temporary file that
    // cannot be read is never deleted: false with the read error in `unreadable`.
    bool RecoverFromTemp(const std::filesystem::path& finalFile, const std::filesystem::path& temp,
                         const std::string& warningPrefix, const std::string& errorPrefix, bool otherCopyExists,
                         engine::FileStatus& unreadable);
    std::unique_ptr<SaveFile> LoadLegacy(const std::string& fileName, const Paths& paths);
    // The unreadable `file` goes aside; the game goes on from the backup when it reads.
    std::unique_ptr<SaveFile> LoadDamaged(const std::string& fileName, const Paths& paths,
                                          const std::filesystem::path& file, const std::string& reason);
    void LeaveInPlace(const std::string& fileName, const std::filesystem::path& file, const std::string& reason);
    // Renames `file` to the first unused set-aside name; the status of the last attempt.
    engine::FileStatus SetAside(const std::filesystem::path& file, const Paths& paths, int64_t unixSeconds,
                                std::filesystem::path& keptAs);
    // Refuses a write that would replace something this wrapper must not replace.
    engine::FileStatus CheckWritable(const std::string& fileName, const Paths& paths, bool withBackup);

    std::filesystem::path configuredFolder_;
    std::shared_ptr<engine::FileSystem> fs_;
    std::filesystem::path persistentDataPath;
    std::optional<SaveDamage> damage_;  // main thread: Load and TakeLoadDamage
    // Writes run on worker threads, one file name at a time each, but different names at once.
    std::mutex unmovedMutex_;
    std::map<std::string, Unmoved> unmoved_;
};

}  // namespace game
