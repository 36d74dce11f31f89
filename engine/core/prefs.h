#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace engine {

// The persistent key-value preference store: one JSON file in the data folder.
// Changes are kept in memory until Flush, which replaces the file atomically.
class Prefs {
public:
    static void Open(const std::filesystem::path& file);  // loads; a damaged file starts empty (logged)
    static void Close();                                  // flushes

    static bool HasKey(const std::string& key);
    static std::string GetString(const std::string& key, const std::string& fallback = "");
    static int GetInt(const std::string& key, int fallback = 0);
    static float GetFloat(const std::string& key, float fallback = 0);
    static void SetString(const std::string& key, const std::string& value);
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // Writes the store to disk now. Returns false (and logs) when the write failed; the
    // previous file is then left as it was.
    static bool Flush();
    static const std::filesystem::path& File();

private:
    struct Value {
        enum class Kind { String, Int, Float } kind = Kind::String;
        std::string s;
        int i = 0;
        float f = 0;
    };
    static inline std::map<std::string, Value> values_;
    static inline std::filesystem::path file_;
    static inline bool dirty_ = false;
};

// Writes bytes to path through a temporary file in the same folder: written, synced to the
// device, renamed over the target, and the folder synced. Readers see the old or the new file.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error);
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace engine
