/*
 * Chooses between a local save and its cloud copy, and passes uploads and deletions on to the
 * handler. Each operation first checks IsConfigured, then gives the handler a callback that holds
 * a weak pointer to life_ and stops if the manager is gone. SyncFromCloud takes the cloud copy
 * only when its metadata is newer and its text parses. localMetadataCache is shared by the three
 * operations and keeps metadata by file name.
 */
#include "game/save/cloud_save.h"

#include <fmt/format.h>

#include "engine/core/log.h"

namespace game {

using engine::LogCategory;
using engine::LogManager;

void CloudSaveManager::SetHandler(ICloudSaveHandler* h) {
    // The manager does not own the handler, which must outlive its use here. Null detaches it and
    // makes IsConfigured false.
    handler = h;
    if (handler) handler->Init();
}

void CloudSaveManager::SyncFromCloud(const std::string& name, std::shared_ptr<SaveFile> local,
                                     std::function<void(CloudSyncResult)> onComplete) {
    SaveFileMetadata localMeta;
    if (local) {
        localMeta.timestampUnix = local->LastSavedUnix();
        localMeta.saveCount = local->SaveCount();
    }
    // Without a handler the local save is the answer and counts as a success. A null `local` then
    // comes back as a null resolvedSave, so callers can't take success as proof of a file.
    if (!IsConfigured()) {
        onComplete(CloudSyncResult{true, local, CloudConflictResolution::LocalUnchanged, localMeta, std::nullopt});
        return;
    }
    // `local` is captured as a shared pointer, which keeps the save alive until the handler
    // answers.
    handler->Download(name, [this, life = std::weak_ptr(life_), name, local, localMeta, onComplete](
                                bool ok, std::string cloudJson, std::optional<SaveFileMetadata> cloudMeta) {
        // Must stay ahead of any use of members: `this` may already be destroyed, and only the
        // weak pointer can tell.
        if (life.expired()) return;
        // A failed download and an empty cloud copy are treated alike: play goes on with the local
        // save, and success is true.
        if (!ok || cloudJson.empty()) {
            localMetadataCache[name] = localMeta;
            onComplete(CloudSyncResult{true, local, CloudConflictResolution::NoConflict, localMeta, std::nullopt});
            return;
        }
        // A cloud copy without metadata can't be compared and never replaces the local save.
        if (cloudMeta && cloudMeta->IsNewerThan(&localMeta)) {
            std::unique_ptr<SaveFile> parsed;
            std::string error;
            bool parsedOk = SaveFile::TryParse(cloudJson, parsed, error);
            // TryParse can succeed and still yield no object; that is turned into a failure so
            // that a null save is not reported as CloudPreferred.
            if (parsedOk && !parsed) {
                parsedOk = false;
                error = "Deserialization returned null";
            }
            if (!parsedOk) {
                engine::PlatformLog::Error("[Cloud Save]: Failed to parse cloud save for '" + name + "': " + error);
                // A newer but unreadable cloud copy is the one case here with success false, and
                // the local save is not handed back in its place.
                onComplete(CloudSyncResult{false, nullptr, CloudConflictResolution::SyncFailed, localMeta, cloudMeta});
                return;
            }
            localMetadataCache[name] = *cloudMeta;
            LogManager::Log("[Cloud Save]: Cloud save '" + name + "' is newer. " +
                                fmt::format("Local: {}, Cloud: {}", localMeta.ToString(), cloudMeta->ToString()),
                            LogCategory::Systems);
            onComplete(CloudSyncResult{true, std::shared_ptr<SaveFile>(std::move(parsed)),
                                       CloudConflictResolution::CloudPreferred, localMeta, cloudMeta});
            return;
        }
        auto resolution = CloudConflictResolution::NoConflict;
        // With both figures at 0 there is no local version to prefer and the result stays
        // NoConflict; a save count of 3 is enough for LocalPreferred.
        if (localMeta.saveCount > 0 || localMeta.timestampUnix > 0) {
            resolution = CloudConflictResolution::LocalPreferred;
            LogManager::Log("[Cloud Save]: Local save '" + name + "' is newer. " +
                                fmt::format("Local: {}, Cloud: {}", localMeta.ToString(),
                                            cloudMeta ? cloudMeta->ToString() : std::string("none")),
                            LogCategory::Systems);
        }
        onComplete(CloudSyncResult{true, local, resolution, localMeta, cloudMeta});
    });
}

void CloudSaveManager::SyncToCloud(const std::string& name, const SaveFile* file,
                                   std::function<void(bool)> onComplete) {
    if (!IsConfigured()) {
        LogManager::LogWarning("[Cloud Save]: Handler not configured, skipping cloud upload", LogCategory::Systems);
        onComplete(false);
        return;
    }
    if (!file) {
        engine::PlatformLog::Error("[Cloud Save]: Cannot sync null SaveFile to cloud");
        onComplete(false);
        return;
    }
    std::string json;
    SaveFileMetadata meta;
    try {
        json = file->ToJson();
        meta.timestampUnix = file->LastSavedUnix();
        meta.saveCount = file->SaveCount();
        // Records what is about to be sent, before the handler has answered; a failed upload does
        // not take it back.
        localMetadataCache[name] = meta;
    } catch (const std::exception& e) {
        engine::PlatformLog::Error("[Cloud Save]: Error preparing upload for '" + name + "': " + e.what());
        onComplete(false);
        return;
    }
    // `json` and `meta` are locals passed by reference, so a handler that works on after Upload
    // returns needs its own copies.
    handler->Upload(name, json, meta, [life = std::weak_ptr(life_), name, onComplete](bool ok) {
        if (life.expired()) return;
        if (ok) LogManager::Log("[Cloud Save]: Uploaded '" + name + "' successfully", LogCategory::Systems);
        else LogManager::LogWarning("[Cloud Save]: Failed to upload '" + name + "'", LogCategory::Systems);
        onComplete(ok);
    });
}

void CloudSaveManager::DeleteCloud(const std::string& name, std::function<void(bool)> onComplete) {
    // `onComplete` may be empty here, whereas SyncFromCloud and SyncToCloud call theirs untested
    // and need a real one.
    if (!IsConfigured()) {
        if (onComplete) onComplete(false);
        return;
    }
    handler->Delete(name, [this, life = std::weak_ptr(life_), name, onComplete](bool ok) {
        if (life.expired()) return;
        if (ok) {
            // The cached metadata goes only once the deletion is confirmed; after a failure the
            // entry remains.
            localMetadataCache.erase(name);
            LogManager::Log("[Cloud Save]: Deleted '" + name + "' from cloud", LogCategory::Systems);
        } else {
            LogManager::LogWarning("[Cloud Save]: Failed to delete '" + name + "' from cloud", LogCategory::Systems);
        }
        if (onComplete) onComplete(ok);
    });
}

}  // namespace game
