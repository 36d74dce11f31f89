#include "game/save/save_file.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "game/save/save_file_metadata.h"

namespace game {

std::unique_ptr<SaveFile> SaveFile::CreateEmpty() {
    auto file = std::make_unique<SaveFile>();
    file->Init();
    return file;
}

bool SaveFile::TryParse(std::string_view text, std::unique_ptr<SaveFile>& out, std::string& error) {
    if (!SaveJson::TryFromJson<SaveFile>(text, out, error)) return false;
    if (out) out->Init();
    return true;
}

void SaveFile::Init() {
    containerList.clear();
    containerByKey.clear();
    for (const auto& container : containers) {
        // A null entry carries nothing to keep.
        if (!container) continue;
        containerList.push_back(container);
        containerByKey.insert_or_assign(container->Key(), container);
    }
    isDirty = false;
    initialised = true;
}

void SaveFile::Flush(bool updateLastSaved) {
    EnsureInitialised();
    containers = containerList;
    for (const auto& container : containerList) container->Flush();
    if (updateLastSaved) {
        lastSavedUnix = engine::Time::UtcNowUnixMillis() / 1000;
        saveCount += 1;
    }
    isDirty = false;
}

void SaveFile::RemoveContainer(const std::string& key) {
    EnsureInitialised();
    std::erase_if(containerList, [&](const auto& c) { return c->Key() == key; });
    containerByKey.erase(key);
    isDirty = true;
}

void SaveFile::Clear() {
    EnsureInitialised();
    containerList.clear();
    containerByKey.clear();
    isDirty = true;
}

void SaveFile::PopulateFromJson(std::string_view json, bool markDirty) {
    if (json.empty()) throw std::invalid_argument("snapshot json is empty (parameter 'json')");
    EnsureInitialised();
    std::unique_ptr<SaveFile> parsed = SaveJson::FromJson<SaveFile>(json);
    if (!parsed) throw SaveJsonError("snapshot json is not a save file");

    std::unordered_map<std::string, const SaveFileContainer*> stored;
    for (const auto& c : parsed->containers) {
        if (c) stored.insert_or_assign(c->Key(), c.get());
    }

    // Read every text that will be merged before touching any object, so that a text that is
    // not JSON leaves the file as it was.
    struct Merge {
        SaveFileContainer* container;
        SaveJson::Document document;
        std::string before;
    };
    std::vector<Merge> merges;
    for (const auto& container : containerList) {
        if (!container->SaveObject()) continue;
        auto it = stored.find(container->Key());
        if (it == stored.end() || !it->second->HasPayload()) continue;
        SaveJson::Document document;
        try {
            document = SaveJson::Parse(it->second->RawJson());
        } catch (const SaveJsonError& e) {
            throw SaveJsonError("snapshot container '" + container->Key() + "': " + e.what());
        }
        merges.push_back({container.get(), std::move(document), {}});
    }

    // A text can still fail to fit its object half-way; the objects merged so far are then put
    // back from their own text, which mentions every member and so restores them exactly.
    for (size_t i = 0; i < merges.size(); ++i) {
        Merge& m = merges[i];
        m.before = m.container->LiveObjectJson();
        try {
            m.container->PopulateLiveObject(m.document);
        } catch (const SaveJsonError& e) {
            for (size_t k = 0; k <= i; ++k) {
                merges[k].container->PopulateLiveObject(SaveJson::Parse(merges[k].before));
            }
            throw SaveJsonError("snapshot container '" + m.container->Key() + "': " + e.what());
        }
    }

    lastSavedUnix = parsed->lastSavedUnix;
    saveCount = parsed->saveCount;
    isDirty = markDirty;
}

std::string SaveFile::ToJson() const { return SaveJson::ToJson(*this); }

std::chrono::sys_seconds SaveFile::LastSavedAt() const {
    if (lastSavedUnix < 1) return std::chrono::sys_seconds::min();
    return std::chrono::sys_seconds(std::chrono::seconds(lastSavedUnix));
}

const SaveFileContainer* SaveFile::FindContainer(const std::string& key) const {
    auto it = containerByKey.find(key);
    return it == containerByKey.end() ? nullptr : it->second.get();
}

void SaveFile::Info() const {
    engine::LogManager::Log("Last Saved: " + FormatLocalDateTime(lastSavedUnix, true), engine::LogCategory::Systems);
    for (const auto& c : containerList) {
        const ISaveObject* object = c->SaveObject().get();
        engine::LogManager::Log("Key: " + c->Key() + " | SaveObject: " + (object ? FullTypeName(typeid(*object)) : ""),
                                engine::LogCategory::Systems);
    }
}

}  // namespace game
