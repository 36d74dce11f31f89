#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/file_system.h"
#include "game/save/atomic_save_writer.h"
#include "game/save/save_wrapper.h"

namespace game {

// The save writer of the game: save files in the app's data folder. For a file name N:
//   N.save       the final file
//   N.save.tmp   a write in progress
//   N.save.bak   the version a verified write replaced (never read back, never deleted)
//   N.json(.tmp) the final (temporary) file of older versions of the game, migrated on load
class DefaultSaveWrapper final : public ISaveWrapper, public IAtomicSaveWriter {
public:
    static constexpr std::string_view kSaveExtension = ".save";
    static constexpr std::string_view kTempExtension = ".tmp";
    static constexpr std::string_view kBackupExtension = ".bak";
    static constexpr std::string_view kLegacyExtension = ".json";

    struct Paths {
        std::filesystem::path finalFile, tempFile, backupFile, legacyFile, legacyTempFile;
    };

    // The folder is taken over at Init(); until then every operation reports that the wrapper is
    // not initialised.
    explicit DefaultSaveWrapper(std::filesystem::path persistentDataFolder,
                                std::shared_ptr<engine::FileSystem> fileSystem = engine::FileSystem::Real());

    void Init() override;
    // Recovers an interrupted write (N.save.tmp without N.save) and migrates N.json; a missing or
    // damaged final file gives a new empty file, which the next write stores over it.
    std::unique_ptr<SaveFile> Load(const std::string& fileName) override;
    // Writes N.save.tmp and renames it over N.save.
    void SaveRaw(const std::string& fileName, std::string_view json) override;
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

private:
    struct Attempt;
    bool Matches(const std::filesystem::path& path, std::string_view json);
    AtomicSaveOutcome RecoverAfterFailure(const Attempt& attempt, std::string& error);
    // Promotes `temp` to `final` when only the temporary file is there.
    void RecoverFromTemp(const std::filesystem::path& finalFile, const std::filesystem::path& temp,
                         const std::string& warningPrefix, const std::string& errorPrefix, bool otherCopyExists);
    std::unique_ptr<SaveFile> LoadLegacy(const std::string& fileName, const Paths& paths);

    std::filesystem::path configuredFolder_;
    std::shared_ptr<engine::FileSystem> fs_;
    std::filesystem::path persistentDataPath;
};

}  // namespace game
