/*
 * Moves state between a container's live object and its stored text through the codec bound to the
 * object's type. Without an object or codec, each of these operations leaves the container as it
 * is.
 */
#include "game/save/save_file_container.h"

namespace game {

void SaveFileContainer::Flush() {
    if (!restored || !saveObject || !codec_) return;
    // Runs before serialising so that whatever the hook changes in the object reaches the text.
    saveObject->OnBeforeSave();
    json = codec_->toJson(*saveObject);
}

bool SaveFileContainer::PopulateLiveObject(const SaveJson::Document& document) {
    if (!saveObject || !codec_) return false;
    // Members are filled in place, so a mismatch thrown midway leaves the earlier ones already
    // changed.
    codec_->populate(document, *saveObject);
    return true;
}

std::string SaveFileContainer::LiveObjectJson() const {
    if (!saveObject || !codec_) return {};
    return codec_->toJson(*saveObject);
}

void SaveFileContainer::LogUnreadable(const std::string& key, const std::string& typeName, const std::string& message) {
    engine::PlatformLog::Error("[Save File]: Container '" + key + "' does not read as " + typeName +
                               ": " + message + ". Starting from a default object.");
}

}  // namespace game
