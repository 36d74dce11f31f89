/*
 * Ties the save manager to the engine's life cycle and gives the rest of the game static access to
 * it. Initialisation publishes the instance, waits for the load with a time limit, announces it
 * and then starts the timed save and cloud loops. The static calls forward to the manager of the
 * current instance; without one they do nothing, report failure or fall back to a default. Saves
 * made here raise OnSaved when the manager reports that one took place. The init module at the end
 * creates the controller from settings and tears it down.
 */
#include "game/save/save_controller.h"

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/time.h"
#include "engine/core/worker_pool.h"
#include "game/save/default_save_wrapper.h"

namespace game {

using engine::LogCategory;
using engine::LogManager;

namespace {
void NotInitialized() { engine::PlatformLog::Error("[Save Manager]: Not initialized."); }
}  // namespace

std::unique_ptr<ISaveWrapper> SaveController::GetWrapper() {
    if (wrapperFactory) return wrapperFactory();
    return std::make_unique<DefaultSaveWrapper>(engine::Paths::DataFolder());
}

// The wrapper is chosen here, once, so wrapperFactory has to be set before the controller is
// created; changing it later affects new controllers only.
SaveController::SaveController() : manager(std::make_unique<SaveManager>(GetWrapper(), &engine::WorkerPool::Shared())) {}

SaveController::~SaveController() {
    // The check keeps an old controller's destruction from clearing a newer one that has taken its
    // place.
    if (instance == this) instance = nullptr;
}

void SaveController::Configure(const SaveWrapperConfig& config) {
    if (instance) instance->manager->wrapper->Configure(config);
}

engine::Routine SaveController::InitAsync(float autoSaveDelay, std::vector<std::string> namedFiles) {
    // Published before the load starts, so static calls already reach the manager while
    // IsSaveLoaded is still false. Code that needs loaded data should wait for OnSaveLoaded.
    instance = this;
    if (auto* cloud = node()->GetComponentInChildren<CloudSaveBehavior>(true)) {
        if (auto* handler = cloud->GetConfiguredHandler()) {
            manager->cloudManager.SetHandler(handler);
            LogManager::Log("[Save Controller]: Cloud handler auto-discovered and configured", LogCategory::Systems);
        }
    }
    manager->Init(DEFAULT_FILE_NAME, namedFiles, nullptr);
    double waited = 0;
    while (!manager->IsSaveLoaded && waited < INIT_TIMEOUT_SECONDS) {
        co_await engine::NextFrame();
        // Unscaled time keeps the limit running while game time is slowed or stopped. With frames
        // of 0.5 s the loop gives up after 30 of them, at 15 s.
        waited += engine::Time::unscaledDeltaTime;
    }
    if (!manager->IsSaveLoaded) {
        engine::PlatformLog::Error(fmt::format(
            "[Save Controller]: Init timed out after {}s. Falling back to local save.", INIT_TIMEOUT_SECONDS));
        // Ends the wait without the pending load, so that the steps below run and listeners of
        // OnSaveLoaded are still called.
        manager->ForceCompleteInit();
    }
    manager->SyncPendingToCloud();
    LogManager::Log("[Save Controller]: Save loaded.", LogCategory::Systems);
    OnSaveLoaded.Invoke();
    // A delay of zero or less turns timed saving off; the cloud loop starts either way.
    if (autoSaveDelay > 0) StartRoutine(AutoSave(autoSaveDelay));
    StartRoutine(CloudRoutine());
}

engine::Routine SaveController::AutoSave(float delay) {
    while (true) {
        // Waiting comes first, so with a delay of 10 the first timed save comes about ten seconds
        // after loading, not at once.
        co_await engine::WaitSeconds(delay);
        Save(false, true);
    }
}

engine::Routine SaveController::CloudRoutine() {
    while (true) {
        co_await engine::WaitSeconds(CLOUD_SYNC_INTERVAL);
        manager->SyncPendingToCloud();
    }
}

void SaveController::SaveAndUpload() {
    Save(false, true);
    manager->SyncPendingToCloud();
}

void SaveController::OnApplicationPause(bool paused) {
    if (paused) SaveAndUpload();
}

void SaveController::OnApplicationFocus(bool focused) {
    if (!focused) SaveAndUpload();
}

void SaveController::OnApplicationQuit() {
    // The process ends next: write what changed now and wait for queued writes to land.
    if (manager->IsSaveLoaded) {
        // Threads are off here, unlike in the timed save. OnSaved is raised before the wait below,
        // which also runs when no load has finished.
        if (manager->Save(false, false)) OnSaved.Invoke();
    }
    manager->WaitForBackgroundWrites();
}

void SaveController::OnDestroy() {
    manager->WaitForBackgroundWrites();
    // The events are process-wide and belong to whoever subscribed: each subscriber leaves with
    // its own token.
    if (instance == this) instance = nullptr;
}

void SaveController::MarkAsSaveIsRequired() {
    if (instance) instance->manager->MarkAsSaveIsRequired();
}

void SaveController::Save(bool forceSave, bool useThreads) {
    if (!instance) return;
    if (instance->manager->Save(forceSave, useThreads)) OnSaved.Invoke();
}

std::optional<std::string> SaveController::CaptureSnapshot() {
    if (!instance) return std::nullopt;
    return instance->manager->CaptureSnapshot();
}

AtomicSaveOutcome SaveController::TryCommitVerified(std::string& error) {
    if (!instance) {
        error = "SaveController is not initialized";
        return AtomicSaveOutcome::Failed;
    }
    auto outcome = instance->manager->TryCommitDefaultFile(error);
    // Listeners hear of a committed save only; any other outcome goes back to the caller without
    // an event.
    if (outcome == AtomicSaveOutcome::Committed) OnSaved.Invoke();
    return outcome;
}

bool SaveController::RestoreSnapshot(const std::string& snapshotJson) {
    return instance && instance->manager->RestoreSnapshot(snapshotJson);
}

bool SaveController::TryReplaceAllFromSnapshot(const std::string& json, std::string& error) {
    if (!instance) {
        error = "SaveController is not initialized";
        return false;
    }
    return instance->manager->TryReplaceAllFromSnapshot(json, error);
}

bool SaveController::TryEvictDefaultFile(const std::function<bool()>& moveFiles, std::string& error) {
    // Cleared first so no old message survives. A false result with an empty error therefore came
    // from the manager's call, not from a missing instance.
    error.clear();
    if (!instance) {
        error = "SaveController is not initialized";
        return false;
    }
    return instance->manager->TryEvictDefaultFile(moveFiles);
}

namespace {
// Gives the wrapper only if it is a DefaultSaveWrapper with a non-empty path, otherwise null.
// SaveFolder and SaveFileSystem both decide through it, so the folder and the file system fall
// back together and never mix.
const DefaultSaveWrapper* FolderWrapper() {
    if (!SaveController::instance || !SaveController::instance->manager) return nullptr;
    const auto* wrapper = dynamic_cast<const DefaultSaveWrapper*>(SaveController::instance->manager->wrapper.get());
    return wrapper && !wrapper->PersistentDataPath().empty() ? wrapper : nullptr;
}
}  // namespace

std::filesystem::path SaveController::SaveFolder() {
    if (const auto* wrapper = FolderWrapper()) return wrapper->PersistentDataPath();
    return engine::Paths::DataFolder();
}

std::shared_ptr<engine::FileSystem> SaveController::SaveFileSystem() {
    if (const auto* wrapper = FolderWrapper()) return wrapper->Files();
    return engine::FileSystem::Real();
}

void SaveController::SyncToCloud() {
    if (instance) instance->manager->SyncPendingToCloud();
}

void SaveController::DeleteFile(const std::string& fileName) {
    if (instance) instance->manager->DeleteFile(fileName);
}

void SaveController::DeleteSaveFile() {
    if (instance) instance->manager->DeleteDefaultFile();
}

std::shared_ptr<SaveFile> SaveController::GetFile(const std::string& fileName) {
    if (!instance) {
        NotInitialized();
        return nullptr;
    }
    return instance->manager->GetFile(fileName);
}

std::unique_ptr<SaveFile> SaveController::GetSaveFileCopy() {
    if (!instance) return nullptr;
    return instance->manager->GetSaveFileCopy();
}

void SaveController::SaveCustom(SaveFile& saveFile, const std::optional<std::string>& fileName) {
    if (instance) instance->manager->SaveCustom(saveFile, fileName);
}

bool SaveController::PresetsSave(const std::filesystem::path& presetPath, std::string* error) {
    if (!instance) {
        if (error) *error = "SaveController is not initialized";
        return false;
    }
    return instance->manager->PresetsSave(presetPath, error);
}

void SaveController::Info() {
    if (instance && instance->manager->defaultFile) instance->manager->defaultFile->Info();
}

engine::Routine SaveInitModule::InitAsync(engine::Node* owner) {
    controller_ = owner->AddComponent<SaveController>();
    life_ = controller_->LifeToken();
    // Goes straight to the new controller's manager, because the static Configure works on the
    // instance, which is not set to this controller until its InitAsync runs on the next line.
    controller_->manager->wrapper->Configure(SaveWrapperConfig{webGLPrefix});
    co_await controller_->InitAsync(autoSaveDelay, namedFiles);
    LogManager::Log("[Save Controller]: SaveController fully initialized.", LogCategory::Systems);
}

void SaveInitModule::Unload() {
    // The node may have destroyed the component already, which leaves controller_ dangling. The
    // life token tells, so it must be tested before the pointer is used.
    if (controller_ && !life_.expired()) {
        controller_->manager->WaitForBackgroundWrites();
        engine::Node::Destroy(controller_);
    }
    controller_ = nullptr;
}

void RegisterSaveModules() {
    // Missing settings keep the module's defaults, while one of the wrong type rejects the whole
    // module with null. For example, an autoSaveDelay of 5 is taken and the text "5" is refused.
    InitModuleCatalog::Register(
        "Save Controller", {"Save Controller", true, 900}, [](const nlohmann::json& s) -> std::unique_ptr<InitModule> {
            auto m = std::make_unique<SaveInitModule>();
            if (s.contains("autoSaveDelay")) {
                if (!s["autoSaveDelay"].is_number()) return nullptr;
                m->autoSaveDelay = s["autoSaveDelay"].get<float>();
            }
            if (s.contains("webGLPrefix")) {
                if (!s["webGLPrefix"].is_string()) return nullptr;
                m->webGLPrefix = s["webGLPrefix"].get<std::string>();
            }
            if (s.contains("namedFiles")) {
                if (!s["namedFiles"].is_array()) return nullptr;
                for (auto& n : s["namedFiles"]) {
                    // One empty or non-text name refuses the whole list, and the module with it,
                    // rather than being skipped.
                    if (!n.is_string() || n.get<std::string>().empty()) return nullptr;
                    m->namedFiles.push_back(n.get<std::string>());
                }
            }
            return m;
        });
}

}  // namespace game
