#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "engine/core/log.h"
#include "game/save/save_json.h"
#include "game/save/save_key_map.h"
#include "game/save/save_object.h"

namespace game {

// A save object asked for under a key that holds a live object of another type.
class InvalidSaveCast : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// How the container writes and merges its live object, fixed by the type the object was first
// requested as.
struct SaveObjectCodec {
    std::string (*toJson)(ISaveObject& object);
    void (*populate)(const SaveJson::Document& json, ISaveObject& object);
    std::string (*typeName)();
};

template <class T>
const SaveObjectCodec& CodecOf() {
    static const SaveObjectCodec codec{
        [](ISaveObject& o) { return SaveJson::ToJson(static_cast<T&>(o)); },
        [](const SaveJson::Document& j, ISaveObject& o) { SaveJson::Read(j, static_cast<T&>(o)); },
        [] { return FullTypeName(typeid(T)); },
    };
    return codec;
}

// One entry of a save file: a key and the JSON text of its save object as of the last flush.
// A container read from a file holds only the text until its object is first requested; from
// then on it holds the live object, which every flush serialises back into the text.
class SaveFileContainer {
public:
    SaveFileContainer() = default;  // for reading; not restored, no object
    SaveFileContainer(std::string key, std::shared_ptr<ISaveObject> object, const SaveObjectCodec& codec)
        : key(std::move(key)), restored(true), saveObject(std::move(object)), codec_(&codec) {}
    template <class T>
    static std::shared_ptr<SaveFileContainer> Make(std::string key, std::shared_ptr<T> object) {
        return std::make_shared<SaveFileContainer>(std::move(key), std::move(object), CodecOf<T>());
    }

    const std::string& Key() const { return key; }
    // The stored text; empty when the container was never flushed or holds null.
    std::string_view RawJson() const { return json ? std::string_view(*json) : std::string_view(); }
    bool HasPayload() const { return json && !json->empty(); }
    bool Restored() const { return restored; }
    // Why the stored text did not read as the type it was restored as, or nothing.
    const std::optional<std::string>& UnreadableReason() const { return unreadableReason_; }
    const std::shared_ptr<ISaveObject>& SaveObject() const { return saveObject; }

    // The live object as a T, made from the stored text on first use. A text that is empty or
    // "null" gives a default T; so does a text that does not read as a T, which is logged to the
    // platform log because the stored state is lost with the next flush.
    template <class T>
    std::shared_ptr<T> Restore();

    // Serialises the live object into the text (after its OnBeforeSave). Containers without a
    // live object keep the text they were read with.
    void Flush();

    // Merges a stored text into the live object; false when there is no live object.
    // Throws SaveJsonError when the text does not fit the object.
    bool PopulateLiveObject(const SaveJson::Document& json);
    // The live object's current JSON, without calling OnBeforeSave.
    std::string LiveObjectJson() const;

    template <class V>
    void Fields(V& v) {
        v("key", key);
        v("json", json);
    }

private:
    static void LogUnreadable(const std::string& key, const std::string& typeName, const std::string& message);

    std::string key;
    std::optional<std::string> json;
    bool restored = false;
    std::shared_ptr<ISaveObject> saveObject;
    const SaveObjectCodec* codec_ = nullptr;
    std::optional<std::string> unreadableReason_;
};

template <class T>
std::shared_ptr<T> SaveFileContainer::Restore() {
    if (!restored) {
        std::shared_ptr<T> object;
        if (HasPayload()) {
            std::unique_ptr<T> parsed;
            std::string error;
            if (SaveJson::TryFromJson<T>(*json, parsed, error)) {
                object = std::move(parsed);
            } else {
                LogUnreadable(key, CodecOf<T>().typeName(), error);
                unreadableReason_ = error;
            }
        }
        if (!object) object = std::shared_ptr<T>(SaveAccess::Create<T>());
        saveObject = object;
        codec_ = &CodecOf<T>();
        restored = true;
        return object;
    }
    if (!saveObject) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(saveObject);
    if (!typed) {
        const ISaveObject& held = *saveObject;
        throw InvalidSaveCast("save container '" + key + "' holds " + FullTypeName(typeid(held)) +
                              ", not " + FullTypeName(typeid(T)));
    }
    return typed;
}

}  // namespace game
