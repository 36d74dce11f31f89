// Whatever is in the save folder at start, the game starts, and nothing it held is lost: a save
// that does not read is set aside byte for byte and reported (the game goes on from the backup
// of the last verified write, or from an empty file), a damaged container falls back alone to a
// default object, each with a logged error, and the next save writes a good file.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/time.h"
#include "engine/core/worker_pool.h"
#include "game/economy/resources_save.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/level_save.h"
#include "game/save/log_capture.h"
#include "game/save/save_manager.h"
#include "game/save/simple_value_saves.h"
#include "probe_save.h"
#include "support/temp_dir.h"

namespace {

using game::SaveManager;
using game::SimpleIntSave;
using game::SimpleStringSave;
using reliability::ReadFile;

struct CellSave {
    std::string TypeId;
    int32_t Grade = 0;
    std::map<std::string, std::string> Custom;
    template <class V>
    void Fields(V& v) {
        v("TypeId", TypeId);
        v("Grade", Grade);
        v("Custom", Custom);
    }
};

struct BoardSave : game::ISaveObject {
    std::vector<CellSave> Cells;
    float Zoom = 1.0f;
    void OnBeforeSave() override {}
    template <class V>
    void Fields(V& v) {
        v("Cells", Cells);
        v("Zoom", Zoom);
    }
};

void WriteText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class DamagedSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Time::SetClock(std::make_shared<engine::ManualClock>(1'767'225'600'000));
        damageToken = SaveManager::OnSaveDamaged.Subscribe([this](const game::SaveDamage& d) { damages.push_back(d); });
    }
    void TearDown() override {
        SaveManager::OnSaveDamaged.Unsubscribe(damageToken);
        engine::Time::SetClock(nullptr);
    }

    // The one report of a start on a damaged save, whose unreadable bytes must be kept whole.
    void ExpectKeptAside(std::string_view bytes, bool restored) {
        ASSERT_EQ(damages.size(), 1u);
        const game::SaveDamage& d = damages[0];
        EXPECT_EQ(d.fileName, "save");
        EXPECT_EQ(d.keptCopy, dir / kDamagedName);
        EXPECT_EQ(d.restoredFromBackup, restored);
        EXPECT_EQ(ReadFile(d.keptCopy), bytes);
        std::filesystem::remove(d.keptCopy);
        damages.clear();
    }

    // A manager started on whatever the folder holds, the way the game starts.
    std::unique_ptr<SaveManager> Start() {
        auto manager = std::make_unique<SaveManager>(std::make_unique<game::DefaultSaveWrapper>(dir.Path()), &pool);
        manager->Init("save", {}, nullptr);
        EXPECT_TRUE(manager->IsSaveLoaded);
        return manager;
    }

    // A session's worth of state in four containers, one of them a named file's twin.
    static void Play(game::SaveFile& file, int seed) {
        file.GetSaveObject<SimpleIntSave>("coins")->SetValue(seed);
        file.GetSaveObject<SimpleStringSave>("name")->SetValue("Jo \"the\" \\ builder \xC3\xA9\n#" + std::to_string(seed));
        auto board = file.GetSaveObject<BoardSave>("board");
        board->Cells.assign(3, CellSave{"wood_" + std::to_string(seed), seed % 5, {{"stack", "2"}, {"k", "v"}}});
        board->Zoom = 0.75f;
        file.GetSaveObject<game::LevelSave>("level")->DisplayLevelIndex = seed % 30;
    }

    // The text a real session leaves on disk.
    std::string RealSave() {
        auto manager = Start();
        Play(*manager->defaultFile, 41);
        manager->Save(true, false);
        std::string text = ReadFile(dir / "save.save");
        manager.reset();
        std::filesystem::remove(dir / "save.save");
        return text;
    }

    // The next save of a started game writes a good file: a fresh start reads back exactly it.
    void ExpectNextSaveIsGood(SaveManager& manager, int seed, bool useThreads) {
        Play(*manager.defaultFile, seed);
        manager.Save(true, useThreads);
        manager.WaitForBackgroundWrites();
        auto again = Start();
        EXPECT_EQ(again->defaultFile->ToJson(), manager.defaultFile->ToJson());
        EXPECT_EQ(again->GetSaveObject<SimpleIntSave>("coins")->Value(), seed);
        EXPECT_EQ(again->GetSaveObject<BoardSave>("board")->Cells.size(), 3u);
    }

    // The empty-file fallback: nothing read, one logged error, default objects served.
    void ExpectEmptyFallback(SaveManager& manager, std::string_view errorPrefix) {
        EXPECT_TRUE(manager.defaultFile->Containers().empty());
        EXPECT_EQ(manager.defaultFile->SaveCount(), 0);
        EXPECT_EQ(log.PlatformErrors(errorPrefix).size(), 1u);
        EXPECT_EQ(manager.GetSaveObject<SimpleIntSave>("coins")->Value(), 0);
        EXPECT_TRUE(manager.GetSaveObject<BoardSave>("board")->Cells.empty());
    }

    static constexpr const char* kDamagedName = "save.save.damaged-1767225600";
    LogCapture log;
    test_support::TempDir dir{"save-damaged"};
    engine::WorkerPool pool{2};
    std::vector<game::SaveDamage> damages;
    engine::Subscription damageToken;
};

}  // namespace

TEST_F(DamagedSaveTest, ACutOffOrGarbledSaveIsKeptAsideWholeTheGameStartsEmptyAndTheNextSaveIsGood) {
    const std::string real = RealSave();
    ASSERT_GT(real.size(), 300u);
    for (size_t length = 0; length < real.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        WriteText(dir / "save.save", real.substr(0, length));
        log.Clear();
        auto manager = Start();
        ExpectEmptyFallback(*manager, "[Save]: Failed to read save 'save': ");
        ExpectKeptAside(real.substr(0, length), false);
        ExpectNextSaveIsGood(*manager, static_cast<int>(length), length % 2 == 0);
    }

    std::mt19937 rng(99);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE("garbled " + std::to_string(i));
        std::string bytes = real;
        if (i % 2 == 0) {
            bytes.resize(rng() % 800);
            for (char& c : bytes) c = static_cast<char>(rng());
        } else {
            for (int k = 0; k < 4; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        }
        WriteText(dir / "save.save", bytes);
        log.Clear();
        auto manager = Start();
        if (!damages.empty()) ExpectKeptAside(bytes, false);
        // A flip inside a container's text still reads at file level; the container itself
        // then falls back to a default object, which is logged too.
        if (!manager->defaultFile->Containers().empty()) {
            manager->GetSaveObject<SimpleIntSave>("coins");
            manager->GetSaveObject<SimpleStringSave>("name");
            manager->GetSaveObject<BoardSave>("board");
            manager->GetSaveObject<game::LevelSave>("level");
        }
        if (bytes != real && manager->defaultFile->Containers().empty()) {
            EXPECT_FALSE(log.PlatformErrors().empty());
        }
        ExpectNextSaveIsGood(*manager, 1000 + i, i % 3 == 0);
    }
}

// Files that are whole JSON, or not JSON at all, but are not a save, under every name Load reads.
TEST_F(DamagedSaveTest, AFileThatIsNotASaveUnderAnyNameLoadReadsStartsEmptyWithItsError) {
    const std::string real = RealSave();
    const std::string half = real.substr(0, real.size() / 2);
    struct Case {
        const char* file;
        std::string text;
        const char* error;
    };
    const std::string finalError = "[Save]: Failed to read save 'save': ";
    const std::string legacyError = "[Save]: Failed to read legacy save 'save': ";
    const std::vector<Case> cases = {
        {"save.save", "[]", finalError.c_str()},
        {"save.save", R"({"containers":5})", finalError.c_str()},
        {"save.save", R"({"containers":[{"key":"coins","json":7}]})", finalError.c_str()},
        {"save.save", R"({"containers":[],"saveCount":"many"})", finalError.c_str()},
        {"save.save.tmp", half, finalError.c_str()},  // an interrupted first write, discarded
        {"save.json", "{garbage", legacyError.c_str()},
        {"save.json", R"({"containers":{}})", legacyError.c_str()},
        {"save.json.tmp", half, legacyError.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text.substr(0, 40));
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(e.path());
        WriteText(dir / c.file, c.text);
        log.Clear();
        auto manager = Start();
        ExpectEmptyFallback(*manager, c.error);
        // A final file is kept aside; a cut-off interrupted write is dropped, and a legacy file
        // that does not read is never written over anyway.
        if (std::string(c.file) == "save.save") ExpectKeptAside(c.text, false);
        else EXPECT_TRUE(damages.empty());
        if (std::string(c.file) == "save.json") EXPECT_TRUE(std::filesystem::exists(dir / c.file));
        ExpectNextSaveIsGood(*manager, 7, false);
        EXPECT_TRUE(std::filesystem::exists(dir / "save.save"));
    }
}

// One container that does not read as its type costs only that container: it is served as a
// default object with an error naming it, the others keep their state, in the default file and
// in a named file alike, and the next save stores the default in its place.
TEST_F(DamagedSaveTest, AContainerThatDoesNotReadAsItsTypeFallsBackAloneToADefaultObject) {
    const std::vector<std::pair<std::string, std::string>> damages = {
        {"not JSON", R"({"value":)"},
        {"a string for a number", R"({"value":"ten"})"},
        {"a number out of range", R"({"value":99999999999})"},
        {"an array for the object", "[1,2]"},
        {"null for a number", R"({"value":null})"},
    };
    auto source = Start();
    Play(*source->defaultFile, 12);
    source->defaultFile->Flush(true);
    const std::string good = source->defaultFile->ToJson();
    const std::string coinsText = R"({\"value\":12})";
    ASSERT_NE(good.find(coinsText), std::string::npos);

    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        std::string escaped;
        game::JsonWriter::AppendQuoted(escaped, damage);
        std::string text = good;
        text.replace(text.find(coinsText) - 1, coinsText.size() + 2, escaped);
        WriteText(dir / "save.save", text);
        WriteText(dir / "world_1.save", text);
        log.Clear();

        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename().string().find(".damaged-") != std::string::npos) std::filesystem::remove(e.path());
        std::vector<game::SaveDamage> told;
        auto telling = game::SaveManager::OnSaveDamaged.Subscribe([&](const game::SaveDamage& d) { told.push_back(d); });
        auto manager = Start();
        // Through the manager, each file is copied aside as it is on disk before the next save
        // writes the default over that part, and the player is told, once per file.
        manager->GetSaveObject<SimpleIntSave>("coins");
        manager->GetSaveObject<SimpleIntSave>("world_1", std::string("coins"));
        manager->GetSaveObject<SimpleIntSave>("coins");
        game::SaveManager::OnSaveDamaged.Unsubscribe(telling);
        ASSERT_EQ(told.size(), 2u);
        for (const auto& d : told) {
            EXPECT_TRUE(d.partial);
            EXPECT_NE(d.reason.find("'coins'"), std::string::npos) << d.reason;
            EXPECT_EQ(ReadFile(d.keptCopy), text);
        }
        auto world = manager->GetFile("world_1");
        ASSERT_TRUE(world);
        for (game::SaveFile* file : {manager->defaultFile.get(), world.get()}) {
            EXPECT_EQ(file->Containers().size(), 4u);
            EXPECT_EQ(file->GetSaveObject<SimpleIntSave>("coins")->Value(), 0);
            EXPECT_EQ(file->GetSaveObject<BoardSave>("board")->Cells.at(0).TypeId, "wood_12");
            EXPECT_EQ(file->GetSaveObject<game::LevelSave>("level")->DisplayLevelIndex, 12);
        }
        EXPECT_EQ(log.PlatformErrors("[Save File]: Container 'coins' does not read as ").size(), 2u);

        manager->Save(true, false);
        auto again = Start();
        EXPECT_EQ(ReadFile(dir / "world_1.save"), world->ToJson());
        EXPECT_NE(again->defaultFile->ToJson().find(R"({\"value\":0})"), std::string::npos);
        EXPECT_EQ(again->GetSaveObject<BoardSave>("board")->Cells.at(0).TypeId, "wood_12");
    }
}

// The first start of this version migrates the legacy file by writing N.save.tmp; killed during
// that write, it leaves a half-written temporary file next to the intact legacy one. The next
// start must not promote the half file over the player's progress.
TEST_F(DamagedSaveTest, AHalfWrittenMigrationDoesNotHideTheLegacyProgress) {
    const std::string real = RealSave();
    WriteText(dir / "save.json", real);
    WriteText(dir / "save.save.tmp", real.substr(0, real.size() / 2));
    auto manager = Start();
    EXPECT_EQ(manager->GetSaveObject<SimpleIntSave>("coins")->Value(), 41);
    EXPECT_TRUE(log.PlatformErrors().empty());
}

// A container text nested tens of thousands of levels deep once overflowed the stack of the code
// that walked it, at every start. Now the file does not read at all, and is kept aside like any
// damaged save; the game starts with default objects.
TEST_F(DamagedSaveTest, ASaveNestedTooDeepIsKeptAsideInsteadOfBeingRead) {
    const std::string deep = std::string(50000, '[') + std::string(50000, ']');
    std::string quoted;
    game::JsonWriter::AppendQuoted(quoted, deep);
    const std::string text = R"({"containers":[{"key":"Resources","json":)" + quoted + R"(}],"saveCount":9})";
    WriteText(dir / "save.save", text);
    auto manager = Start();
    ExpectEmptyFallback(*manager, "[Save]: Failed to read save 'save': container 'Resources' is nested deeper than 64");
    ExpectKeptAside(text, false);
    EXPECT_EQ(manager->GetSaveObject<game::ResourcesSave>(game::ResourcesSave::KEY)->Energy, 0);
    ExpectNextSaveIsGood(*manager, 3, true);
}

// The version the last verified write replaced takes over from a damaged save: the player goes on
// from there, the file is stored again at once and still counts as changed, so the next save
// writes it whatever happens to the copy stored at load.
TEST_F(DamagedSaveTest, ADamagedSaveGoesOnFromTheVersionTheLastVerifiedWriteReplaced) {
    std::string committed;
    {
        auto manager = Start();
        Play(*manager->defaultFile, 5);
        std::string error;
        ASSERT_EQ(manager->TryCommitDefaultFile(error), game::AtomicSaveOutcome::Committed) << error;
        committed = ReadFile(dir / "save.save");
        Play(*manager->defaultFile, 6);
        ASSERT_EQ(manager->TryCommitDefaultFile(error), game::AtomicSaveOutcome::Committed) << error;
        Play(*manager->defaultFile, 7);
        manager->Save(true, false);  // an ordinary save leaves the backup alone
    }
    ASSERT_EQ(ReadFile(dir / "save.save.bak"), committed);
    std::string damaged = ReadFile(dir / "save.save");
    damaged[damaged.size() / 2] = '\x01';
    WriteText(dir / "save.save", damaged);

    auto manager = Start();
    ExpectKeptAside(damaged, true);
    EXPECT_EQ(manager->GetSaveObject<SimpleIntSave>("coins")->Value(), 5);
    EXPECT_EQ(manager->GetSaveObject<BoardSave>("board")->Cells.at(0).TypeId, "wood_5");
    EXPECT_TRUE(manager->defaultFile->IsDirty());
    EXPECT_EQ(ReadFile(dir / "save.save"), committed);
    EXPECT_EQ(ReadFile(dir / "save.save.bak"), committed);
    ExpectNextSaveIsGood(*manager, 8, false);
}
