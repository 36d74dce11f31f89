#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/save/save_file_container.h"
#include "game/save/save_key_map.h"

namespace game {

// All persistent state of one save file name: an ordered list of keyed containers, each holding
// one save object's JSON text, plus the time and count of the last counted flush.
//
// Its text is {"containers":[{"key":...,"json":"<escaped inner JSON>"},...],"lastSavedUnix":N,
// "saveCount":N}. Callers fetch live objects by key once, keep and change them in place; Flush
// writes every live object back into its container. Not thread-safe: the main thread owns it
// and hands finished texts to the writers.
class SaveFile {
public:
    SaveFile() = default;
    SaveFile(const SaveFile&) = delete;  // containers share live objects; copy through the JSON
    SaveFile& operator=(const SaveFile&) = delete;
    SaveFile(SaveFile&&) = default;
    SaveFile& operator=(SaveFile&&) = default;

    // A new, initialised, empty file.
    static std::unique_ptr<SaveFile> CreateEmpty();
    // Reads a file text. True with the initialised file, or with null for the text "null";
    // false with the reader's message in `error` for a text that is not a save file.
    static bool TryParse(std::string_view text, std::unique_ptr<SaveFile>& out, std::string& error);

    // Builds the working list and the key lookup from the read containers (a later duplicate key
    // wins the lookup) and clears the dirty flag. Called after every read and on every new file.
    void Init();

    // The live object under `key`, made from its stored text on first use or created (and placed
    // at the end of the list) when the key is new. The same key keeps giving the same object.
    // Neither marks the file dirty. Throws InvalidSaveCast when the key holds another type.
    template <class T>
    std::shared_ptr<T> GetSaveObject(const std::string& key);
    // The same under the type's key (SaveKeyMap, then the type's own key, then its full name).
    template <class T>
    std::shared_ptr<T> GetSaveObject() {
        return GetSaveObject<T>(TypeKeyOf<T>());
    }

    // Refreshes the persisted list and every live object's text. A counted flush also stamps the
    // current UTC time and raises the save count by one (it stays at the 32-bit maximum once
    // there). Clears the dirty flag: callers that flush without writing keep it themselves.
    void Flush(bool updateLastSaved);
    void MarkAsDirty() { isDirty = true; }
    void RemoveContainer(const std::string& key);
    void Clear();

    // Merges a snapshot text into the live objects: every container of this file that holds a
    // live object and whose key the snapshot has with a non-empty text gets that text merged in
    // (lists end up equal to the stored ones). Nothing is added or removed. The time and count are
    // taken from the snapshot. On any error nothing changes:
    //   std::invalid_argument  "snapshot json is empty" (parameter 'json')
    //   SaveJsonError          the reader's message, "snapshot json is not a save file", a
    //                          stored text that does not fit its live object, or one nested too
    //                          deep to ever be read (whether or not this file has its key)
    void PopulateFromJson(std::string_view json, bool markDirty = false);
    // The same merge, and the file then holds exactly the snapshot's containers: a container made
    // since the snapshot was taken is dropped (an object its owner still holds is no longer part
    // of the file; asking for the key again gives a new one), one removed since comes back with
    // its stored text. Same errors, and on an error nothing changes.
    void RestoreSnapshot(std::string_view json, bool markDirty);

    // The file's text as of the last flush.
    std::string ToJson() const;

    bool IsDirty() const { return isDirty; }
    int64_t LastSavedUnix() const { return lastSavedUnix; }
    int32_t SaveCount() const { return saveCount; }
    // The instant of the last counted flush, or the earliest representable instant when the file
    // was never saved. Shown in local time by Info().
    std::chrono::sys_seconds LastSavedAt() const;

    // The working list, in order.
    const std::vector<std::shared_ptr<SaveFileContainer>>& Containers() const { return containerList; }
    // The container the key looks up, or null.
    const SaveFileContainer* FindContainer(const std::string& key) const;

    // Writes the last save time and every container to the development log.
    void Info() const;

    template <class V>
    void Fields(V& v) {
        v("containers", containers);
        v("lastSavedUnix", lastSavedUnix);
        v("saveCount", saveCount);
    }

    // The first part that did not read as its type, handed over once (the manager keeps a copy
    // of the file before anything writes over that part).
    std::optional<std::string> TakePartialDamage() {
        if (partialDamageTaken_ || !partialDamage_) return std::nullopt;
        partialDamageTaken_ = true;
        return partialDamage_;
    }

private:
    void EnsureInitialised() {
        if (!initialised) Init();
    }
    void Merge(std::string_view json, bool markDirty, bool exactSet);
    // Why one of the read container texts could never be read, or nothing.
    std::optional<std::string> UnreadableContainer() const;
    void KeepOnlyContainersOf(const SaveFile& snapshot);

    // Persisted.
    std::vector<std::shared_ptr<SaveFileContainer>> containers;
    int64_t lastSavedUnix = 0;
    int32_t saveCount = 0;
    // Working state.
    std::vector<std::shared_ptr<SaveFileContainer>> containerList;
    std::unordered_map<std::string, std::shared_ptr<SaveFileContainer>> containerByKey;
    bool isDirty = false;
    bool initialised = false;
    std::optional<std::string> partialDamage_;
    bool partialDamageTaken_ = false;
};

template <class T>
std::shared_ptr<T> SaveFile::GetSaveObject(const std::string& key) {
    static_assert(std::is_base_of_v<ISaveObject, T>, "save objects derive from ISaveObject");
    EnsureInitialised();
    auto it = containerByKey.find(key);
    if (it != containerByKey.end()) {
        auto object = it->second->Restore<T>();
        if (it->second->UnreadableReason() && !partialDamage_)
            partialDamage_ = "part '" + key + "' does not read: " + *it->second->UnreadableReason();
        return object;
    }
    std::shared_ptr<T> object(SaveAccess::Create<T>());
    auto container = SaveFileContainer::Make<T>(key, object);
    containerList.push_back(container);
    containerByKey.emplace(key, std::move(container));
    return object;
}

}  // namespace game
