// Fuzzes the readers of untrusted save text: SaveFile::TryParse (a file on disk), and
// SaveFile::PopulateFromJson and RestoreSnapshot (a snapshot merged into live objects). Besides
// not crashing, it checks the promises they make:
//   - a file that reads writes a text that reads back to the very same text;
//   - a merge or restore that fails leaves every live object, the time and the count as they were;
//   - a restore that succeeds leaves exactly the snapshot's containers, in its order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "game/save/save_file.h"
#include "game/save/simple_value_saves.h"

namespace {

struct FuzzCell {
    std::optional<std::string> TypeId;
    int32_t Grade = 0;
    float Age = 0;
    std::map<std::string, int64_t> Custom;
    template <class V>
    void Fields(V& v) {
        v("TypeId", TypeId);
        v("Grade", Grade);
        v("Age", Age);
        v("Custom", Custom);
    }
};

struct FuzzBoard : game::ISaveObject {
    std::vector<FuzzCell> Cells;
    std::unique_ptr<FuzzCell> Held;
    bool Locked = false;
    uint16_t Width = 7;
    double Scale = 1.0;
    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Cells", Cells);
        v("Held", Held);
        v("Locked", Locked);
        v("Width", Width);
        v("Scale", Scale);
    }
};

[[noreturn]] void Broken(const char* promise) {
    engine::PlatformLog::SetQuiet(false);
    engine::PlatformLog::Error(std::string("save fuzz: broken promise: ") + promise);
    std::abort();
}

// Every container comes alive as one of the typed objects, picked by its key, as game code would.
void RestoreAll(game::SaveFile& file) {
    for (const auto& container : std::vector(file.Containers())) {
        const std::string& key = container->Key();
        const size_t pick = key.empty() ? 0 : static_cast<unsigned char>(key[0]) % 3;
        if (pick == 0) file.GetSaveObject<FuzzBoard>(key);
        else if (pick == 1) file.GetSaveObject<game::SimpleIntSave>(key);
        else file.GetSaveObject<game::SimpleStringSave>(key);
    }
}

std::string Written(game::SaveFile& file) {
    file.Flush(false);
    return file.ToJson();
}

void FuzzRead(std::string_view text) {
    std::unique_ptr<game::SaveFile> file;
    std::string error;
    if (!game::SaveFile::TryParse(text, file, error) || !file) return;
    RestoreAll(*file);
    const std::string once = Written(*file);

    std::unique_ptr<game::SaveFile> again;
    if (!game::SaveFile::TryParse(once, again, error) || !again) Broken("a written file reads back");
    RestoreAll(*again);
    if (Written(*again) != once) Broken("a written file reads back to the same text");
}

std::vector<std::string> Keys(const game::SaveFile& file) {
    std::vector<std::string> keys;
    for (const auto& c : file.Containers()) keys.push_back(c->Key());
    return keys;
}

void FuzzMerge(std::string_view text, bool restore) {
    auto file = game::SaveFile::CreateEmpty();
    auto board = file->GetSaveObject<FuzzBoard>("board");
    board->Cells = {FuzzCell{"wood", 2, 0.5f, {{"stack", 3}}}, FuzzCell{std::nullopt, 1, 0, {}}};
    board->Held = std::make_unique<FuzzCell>(FuzzCell{"stone", 4, 1.25f, {}});
    file->GetSaveObject<game::SimpleIntSave>("coins")->SetValue(120);
    file->GetSaveObject<game::SimpleStringSave>("name")->SetValue("Jo");
    file->Flush(true);
    const std::string before = Written(*file);
    const int32_t count = file->SaveCount();
    const int64_t time = file->LastSavedUnix();

    bool failed = false;
    try {
        if (restore) file->RestoreSnapshot(text, false);
        else file->PopulateFromJson(text);
    } catch (const std::invalid_argument&) {
        failed = true;
    } catch (const game::SaveJsonError&) {
        failed = true;
    }
    if (failed) {
        if (Written(*file) != before || file->SaveCount() != count || file->LastSavedUnix() != time)
            Broken("a failed merge changes nothing");
    } else {
        if (restore) {
            std::unique_ptr<game::SaveFile> snapshot;
            std::string error;
            if (!game::SaveFile::TryParse(text, snapshot, error) || !snapshot) Broken("a restored snapshot reads");
            if (Keys(*file) != Keys(*snapshot)) Broken("a restore leaves exactly the snapshot's containers");
        }
        // A merged file still writes a text that reads.
        FuzzRead(Written(*file));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::PlatformLog::SetQuiet(true);  // every damaged container is logged; keep the output readable
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzRead(text);
    FuzzMerge(text, false);
    FuzzMerge(text, true);
    return 0;
}
