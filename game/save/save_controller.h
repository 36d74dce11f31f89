#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/file_system.h"
#include "engine/core/node.h"
#include "game/core/init_module.h"
#include "game/save/save_manager.h"

namespace game {

// The process-wide entry point to persistence: serves save objects by key, saves dirty files
// on game time and when the app goes to the background, and offers verified commits.
class SaveController : public engine::Component {
public:
    static constexpr const char* DEFAULT_FILE_NAME = "save";
    static constexpr float INIT_TIMEOUT_SECONDS = 15.0f;
    static constexpr float CLOUD_SYNC_INTERVAL = 300.0f;

    static inline SaveController* instance = nullptr;
    static inline engine::Event<> OnSaveLoaded;
    static inline engine::Event<> OnSaved;

    std::unique_ptr<SaveManager> manager;

    SaveController();
    ~SaveController() override;

    engine::Routine InitAsync(float autoSaveDelay, std::vector<std::string> namedFiles);

    template <class T> static std::shared_ptr<T> GetSaveObject(const std::string& key) {
        if (!instance) return nullptr;
        return instance->manager->GetSaveObject<T>(key);
    }
    template <class T> static std::shared_ptr<T> GetSaveObject() {
        if (!instance) return nullptr;
        return instance->manager->GetSaveObject<T>();
    }
    template <class T>
    static std::shared_ptr<T> GetSaveObject(const std::string& fileName, const std::optional<std::string>& key) {
        if (!instance) return nullptr;
        return instance->manager->GetSaveObject<T>(fileName, key);
    }

    static void MarkAsSaveIsRequired();
    static void Save(bool forceSave = false, bool useThreads = true);
    static std::optional<std::string> CaptureSnapshot();
    static AtomicSaveOutcome TryCommitVerified(std::string& error);
    // Puts the default file back exactly as captured (containers made since are dropped). False
    // without an instance or default file, for an empty text, or when the text does not restore.
    static bool RestoreSnapshot(const std::string& snapshotJson);
    static bool TryReplaceAllFromSnapshot(const std::string& json, std::string& error);
    // Moves the default file's files away with `moveFiles` while no write can touch them (see
    // SaveManager::TryEvictDefaultFile); the live file is then empty. False without an instance
    // (with `error` set) or when `moveFiles` returns false.
    static bool TryEvictDefaultFile(const std::function<bool()>& moveFiles, std::string& error);
    // The folder the default save is kept in and the file system it is written through: files that
    // belong with the save (who owns it, what an account carries over) live beside it. Without an
    // instance, or with a wrapper that keeps no folder, the data folder and the real file system.
    static std::filesystem::path SaveFolder();
    static std::shared_ptr<engine::FileSystem> SaveFileSystem();
    static void SyncToCloud();
    static void DeleteFile(const std::string& fileName);
    static void DeleteSaveFile();
    static std::shared_ptr<SaveFile> GetFile(const std::string& fileName);
    static std::unique_ptr<SaveFile> GetSaveFileCopy();
    static void SaveCustom(SaveFile& saveFile, const std::optional<std::string>& fileName = std::nullopt);
    static bool PresetsSave(const std::filesystem::path& presetPath, std::string* error = nullptr);
    static void Info();
    static std::unique_ptr<ISaveWrapper> GetWrapper();
    static void Configure(const SaveWrapperConfig& config);

    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

    // The wrapper new controllers use; tests swap in one over a failing file system.
    static inline std::function<std::unique_ptr<ISaveWrapper>()> wrapperFactory;

private:
    engine::Routine AutoSave(float delay);
    engine::Routine CloudRoutine();
    void SaveAndUpload();
};

class SaveInitModule : public InitModule {
public:
    float autoSaveDelay = 10.0f;
    std::string webGLPrefix = "gameName";
    std::vector<std::string> namedFiles;

    std::string ModuleName() const override { return "Save Controller"; }
    engine::Routine InitAsync(engine::Node* owner) override;
    void Unload() override;

private:
    SaveController* controller_ = nullptr;
    std::weak_ptr<const void> life_;
};

// Module catalogue entries of this subsystem.
void RegisterSaveModules();

}  // namespace game
