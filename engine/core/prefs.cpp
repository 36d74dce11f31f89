/*
 * Holds preferences in a static map that Open fills from a JSON object and Flush writes back
 * whole. Setters touch only the map and raise a dirty flag, and Flush does nothing while that flag
 * is down or no file is open. The two file helpers are free functions that also work without the
 * store. There is no locking here, so calls from several threads would need their own.
 */
#include "engine/core/prefs.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/file_system.h"
#include "engine/core/json_limits.h"
#include "engine/core/log.h"

namespace engine {

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    auto fs = FileSystem::Real();
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    // A bare file name such as "prefs.json" has no parent part, so there is no folder to create or
    // sync.
    FileStatus status = path.has_parent_path() ? fs->CreateDirectories(path.parent_path()) : FileStatus::Success();
    if (status.Ok()) status = fs->WriteAll(tmp, bytes, true);
    // The rename comes after the synced write: a crash before it leaves the old target whole, with
    // at most a stray .tmp beside it.
    if (status.Ok()) status = fs->Rename(tmp, path);
    // The new name is an entry in the folder, so the folder needs its own sync for the rename to
    // survive a power loss.
    if (status.Ok() && path.has_parent_path()) status = fs->SyncDirectory(path.parent_path());
    if (!status.Ok()) {
        fs->Delete(tmp);
        if (error) *error = status.Describe();
        return false;
    }
    return true;
}

// An empty file gives an empty string, while nullopt means it could not be opened or read; Open
// treats the two differently.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return ss.str();
}

void Prefs::Open(const std::filesystem::path& file) {
    values_.clear();
    file_ = file;
    dirty_ = false;
    auto text = ReadWholeFile(file);
    // With no readable file the store stays empty and not dirty, so nothing is written until a
    // value changes.
    if (!text) return;
    nlohmann::json doc;
    std::string error;
    if (!ParseJsonWithDepthLimit(*text, doc, error) || !doc.is_object()) {
        // The damaged file is kept aside (it holds the player's id) instead of being written over
        // by the next flush.
        std::error_code ec;
        // An empty file holds nothing worth keeping, so no copy is set aside.
        if (text->empty()) {
            PlatformLog::Error("Preferences file " + file.string() + " is empty; starting with empty preferences.");
            return;
        }
        auto kept = file;
        kept += ".damaged-" + std::to_string(std::time(nullptr));
        // Two damaged files within one second would get the same name, so a counter is added:
        // after ".damaged-1000" comes ".damaged-1000-1".
        for (int i = 1; std::filesystem::exists(kept, ec); ++i) {
            kept = file;
            kept += ".damaged-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(i);
        }
        std::filesystem::rename(file, kept, ec);
        PlatformLog::Error("Preferences file " + file.string() + " is damaged (" +
                           (error.empty() ? std::string("not an object") : error) + "); " +
                           (ec ? "it could not be set aside: " + ec.message() : "kept as " + kept.filename().string()) +
                           "; starting with empty preferences.");
        return;
    }
    for (auto& [key, v] : doc.items()) {
        Value val;
        if (v.is_number_integer()) {
            val.kind = Value::Kind::Int;
            val.i = v.get<int>();
        } else if (v.is_number()) {
            val.kind = Value::Kind::Float;
            val.f = v.get<float>();
        } else if (v.is_string()) {
            // The kind stays at its default, String.
            val.s = v.get<std::string>();
        } else {
            // Booleans, nulls, arrays and nested objects have no matching kind; they are not
            // loaded, and the next write of the file leaves them out.
            continue;
        }
        values_[key] = std::move(val);
    }
}

void Prefs::Close() {
    Flush();
    values_.clear();
    file_.clear();
}

bool Prefs::HasKey(const std::string& key) { return values_.count(key) != 0; }

std::string Prefs::GetString(const std::string& key, const std::string& fallback) {
    auto it = values_.find(key);
    // The kind must match as well as the key: a value stored with SetInt and read with GetString
    // gives the fallback, with no conversion. The other getters follow the same rule.
    return it != values_.end() && it->second.kind == Value::Kind::String ? it->second.s : fallback;
}

int Prefs::GetInt(const std::string& key, int fallback) {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::Int ? it->second.i : fallback;
}

float Prefs::GetFloat(const std::string& key, float fallback) {
    auto it = values_.find(key);
    return it != values_.end() && it->second.kind == Value::Kind::Float ? it->second.f : fallback;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
    values_[key] = Value{Value::Kind::String, value, 0, 0};
    dirty_ = true;
}
void Prefs::SetInt(const std::string& key, int value) {
    values_[key] = Value{Value::Kind::Int, {}, value, 0};
    dirty_ = true;
}
void Prefs::SetFloat(const std::string& key, float value) {
    values_[key] = Value{Value::Kind::Float, {}, 0, value};
    dirty_ = true;
}
// Erasing an absent key leaves the flag as it was, so it causes no disk write.
void Prefs::DeleteKey(const std::string& key) { dirty_ |= values_.erase(key) != 0; }
void Prefs::DeleteAll() {
    values_.clear();
    dirty_ = true;
}

bool Prefs::Flush() {
    if (!dirty_ || file_.empty()) return true;
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [k, v] : values_) {
        switch (v.kind) {
            case Value::Kind::String: doc[k] = v.s; break;
            case Value::Kind::Int: doc[k] = v.i; break;
            case Value::Kind::Float: doc[k] = v.f; break;
        }
    }
    std::string error;
    // The replace handler swaps invalid UTF-8 in a string for the replacement character; the
    // default handler would throw out of Flush.
    if (!WriteFileAtomically(file_, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), &error)) {
        PlatformLog::Error("Could not save preferences: " + error);
        // The dirty flag stays up, so a later Flush tries again.
        return false;
    }
    dirty_ = false;
    return true;
}

const std::filesystem::path& Prefs::File() { return file_; }

}  // namespace engine
