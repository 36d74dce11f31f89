#include "engine/core/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/log.h"

namespace engine {

namespace {
bool WriteAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::filesystem::path& folder) {
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = "cannot open " + tmp.string() + ": " + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int saved = errno;
    ::close(fd);
    if (!ok) {
        if (error) *error = "cannot write " + tmp.string() + ": " + std::strerror(saved);
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot replace " + path.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    SyncFolder(path.parent_path());
    return true;
}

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
    if (!text) return;
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object()) {
        PlatformLog::Error("Preferences file " + file.string() + " is damaged; starting with empty preferences.");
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
            val.s = v.get<std::string>();
        } else {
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
    if (!WriteFileAtomically(file_, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), &error)) {
        PlatformLog::Error("Could not save preferences: " + error);
        return false;
    }
    dirty_ = false;
    return true;
}

const std::filesystem::path& Prefs::File() { return file_; }

}  // namespace engine
