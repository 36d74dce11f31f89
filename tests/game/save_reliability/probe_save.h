#pragma once
// Save content whose every version is a pure function of one number, so that a test can tell
// from a file on disk exactly which write produced it and whether that write landed whole.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game/save/save_file.h"
#include "game/save/save_object.h"
#include "game/save/simple_value_saves.h"

namespace reliability {

struct ProbeSave : game::ISaveObject {
    int64_t Counter = 0;
    std::string Padding;
    std::vector<int32_t> Marks;
    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Counter", Counter);
        v("Padding", Padding);
        v("Marks", Marks);
    }
};

inline constexpr const char* kProbeKey = "probe";
inline constexpr const char* kEchoKey = "echo";

// Grows with the id, and changes with it everywhere, so a torn or stale tail shows. The quote
// and backslash go through both levels of escaping of the file format.
inline std::string PaddingFor(int64_t id) {
    std::string padding(static_cast<size_t>(200 + 160 * id), ' ');
    for (size_t i = 0; i < padding.size(); ++i) {
        const auto k = static_cast<uint64_t>(i) * 7 + static_cast<uint64_t>(id);
        padding[i] = (k % 61 == 0) ? '"' : (k % 67 == 0) ? '\\' : static_cast<char>('a' + k % 26);
    }
    return padding;
}

// Puts version `id` into the live objects of a file (two containers, probe first).
inline void FillProbe(game::SaveFile& file, int64_t id) {
    auto probe = file.GetSaveObject<ProbeSave>(kProbeKey);
    probe->Counter = id;
    probe->Padding = PaddingFor(id);
    probe->Marks = {static_cast<int32_t>(id % 7), static_cast<int32_t>(id % 11), static_cast<int32_t>(-id)};
    file.GetSaveObject<game::SimpleLongSave>(kEchoKey)->SetValue(id * 1000 + 7);
}

// The exact text of version `id` as written by a file that has been saved once per version
// (so its save count is the id), on a clock that stands still.
inline std::string ProbeText(int64_t id) {
    std::unique_ptr<game::SaveFile> file;
    std::string error;
    game::SaveFile::TryParse(R"({"containers":[],"lastSavedUnix":0,"saveCount":)" + std::to_string(id - 1) + "}",
                             file, error);
    FillProbe(*file, id);
    file->Flush(true);
    return file->ToJson();
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace reliability
