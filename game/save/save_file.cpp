#include "game/save/save_file.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "engine/core/json_limits.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "game/save/save_file_metadata.h"

namespace game {

std::unique_ptr<SaveFile> SaveFile::CreateEmpty() {
    auto file = std::make_unique<SaveFile>();
    file->Init();
    return file;
}

std::optional<std::string> SaveFile::UnreadableContainer() const {
    // A container text is only read when its object is first asked for, long after the file was
    // accepted; one nested too deep to read ever makes the whole file unreadable now, while it
    // can still be kept aside whole.
    for (const auto& container : containers) {
        if (!container) continue;
        if (auto tooDeep = engine::JsonDepthError(container->RawJson())) {
            return "container '" + container->Key() + "' is " + *tooDeep;
        }
    }
    return std::nullopt;
}

bool SaveFile::TryParse(std::string_view text, std::unique_ptr<SaveFile>& out, std::string& error) {
    if (!SaveJson::TryFromJson<SaveFile>(text, out, error)) return false;
    if (!out) return true;
    if (auto unreadable = out->UnreadableContainer()) {
        error = *unreadable;
        out.reset();
        return false;
    }
    out->Init();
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
        // The count is stored as a 32-bit number; it stops at the top rather than wrapping.
        if (saveCount < std::numeric_limits<int32_t>::max()) saveCount += 1;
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

void SaveFile::PopulateFromJson(std::string_view json, bool markDirty) { Merge(json, markDirty, false); }

void SaveFile::RestoreSnapshot(std::string_view json, bool markDirty) { Merge(json, markDirty, true); }

void SaveFile::Merge(std::string_view json, bool markDirty, bool exactSet) {
    if (json.empty()) throw std::invalid_argument("snapshot json is empty (parameter 'json')");
    EnsureInitialised();
    std::unique_ptr<SaveFile> parsed = SaveJson::FromJson<SaveFile>(json);
    if (!parsed) throw SaveJsonError("snapshot json is not a save file");
    if (auto unreadable = parsed->UnreadableContainer()) throw SaveJsonError("snapshot " + *unreadable);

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

    if (exactSet) KeepOnlyContainersOf(*parsed);
    lastSavedUnix = parsed->lastSavedUnix;
    saveCount = parsed->saveCount;
    isDirty = markDirty;
}

void SaveFile::KeepOnlyContainersOf(const SaveFile& snapshot) {
    // The snapshot's list, in its order: each entry is this file's container of the same key (the
    // first not yet taken, so repeated keys pair up in order) when there is one, so live objects
    // stay the ones their owners hold; a container that has none is taken from the snapshot.
    std::vector<std::shared_ptr<SaveFileContainer>> list;
    std::vector<bool> taken(containerList.size(), false);
    for (const auto& stored : snapshot.containers) {
        if (!stored) continue;
        std::shared_ptr<SaveFileContainer> match;
        for (size_t i = 0; i < containerList.size(); ++i) {
            if (!taken[i] && containerList[i]->Key() == stored->Key()) {
                taken[i] = true;
                match = containerList[i];
                break;
            }
        }
        list.push_back(match && match->SaveObject() ? match : stored);
    }
    containerList = std::move(list);
    containerByKey.clear();
    for (const auto& container : containerList) containerByKey.insert_or_assign(container->Key(), container);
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
