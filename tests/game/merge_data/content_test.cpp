// The shipped board content and the checker that guards it: the files pass, the promises the
// first-start story makes about the teapot hold, and each checker rule catches its mistake.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "engine/core/node.h"
#include "engine/core/paths.h"
#include "game/core/content_errors.h"
#include "game/core/reset_for_tests.h"
#include "game/merge/game_data.h"
#include "game/merge/data/content_checker.h"
#include "game/merge/data/level_database_loader.h"
#include "game/merge/data/merge_database_loader.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using namespace game;

namespace {

// The path comes from a macro set at compile time, so these tests read the content in the source
// tree and not a copy beside the test program.
const std::filesystem::path kAssets = MERGESHIRE_SOURCE_ASSETS;

// Gives an empty string for no problems and otherwise one line per problem, so the result serves
// both as a failure message and as a text to search in.
std::string Join(const std::vector<ContentProblem>& problems) {
    std::string out;
    for (const auto& p : problems) out += p.ToString() + "\n";
    return out;
}

// Both files are loaded anew for each test, so a test may change its databases without touching
// the next one. A load that fails ends SetUp with a fatal failure, and the test body is then not
// run.
class ShippedContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadMergeDatabase(kAssets / kMergeDatabaseFile, items, &error)) << error;
        ASSERT_TRUE(LoadLevelDatabase(kAssets / kLevelDatabaseFile, level, &error)) << error;
        // Comes after the load so that GetItem works on the loaded items. It also makes this
        // database the shared instance for as long as the fixture lives.
        items.Init();
    }
    // How many cells of the layout hold this item, by lock state.
    int Count(const std::string& typeId, int grade, CellLockState state) const {
        int n = 0;
        // The three comparisons are joined first and the resulting bool is added as 0 or 1, so all
        // of typeId, grade and lock state must match.
        for (const auto& c : level.mergeLevelData.cells) n += c.typeId == typeId && c.grade == grade && c.lockState == state;
        return n;
    }
    MergeDatabase items;
    LevelDatabase level;
};

TEST_F(ShippedContentTest, PassesTheChecker) {
    // The checker reads the folder by itself and does not use the databases loaded by the fixture.
    const auto problems = ContentChecker::CheckAssetFolder(kAssets);
    EXPECT_TRUE(problems.empty()) << Join(problems);
}

TEST_F(ShippedContentTest, TheTeapotStoryHolds) {
    const auto* teapot = items.GetItem("teapot");
    ASSERT_NE(teapot, nullptr);
    ASSERT_EQ(teapot->ItemType(), MergeItemType::Spawner);
    // Must be fatal: GetGradeData clamps, so with only two grades a request for grade 3 would
    // return grade 2 and the checks below would look at the wrong teapot.
    ASSERT_GE(teapot->MaxGrade(), 3);
    // Chipped and old teapots only merge; the third grade glows and brews.
    for (int g : {1, 2}) {
        // Asks for the base kind, so any config with a pool is found. No config, a config of
        // another kind and an empty pool all count as "does not spawn".
        const auto* pool = teapot->GetGradeData(g)->GetConfig<SpawnPoolGradeConfig>();
        EXPECT_TRUE(!pool || pool->SpawnPool().Empty()) << "grade " << g;
    }
    const auto* brew = teapot->GetGradeData(3)->GetConfig<SpawnerGradeConfig>();
    ASSERT_NE(brew, nullptr);
    bool brewsBlackTea = false;
    for (const auto& e : brew->SpawnPool().Entries()) {
        EXPECT_EQ(e.item.typeId, "tea");
        const auto* grade = items.GetItem("tea")->GetGradeData(e.item.grade);
        // Black tea is recognised by its emoji and not by a grade number, so the chain can gain or
        // lose grades before it without a change here.
        if (grade->Sprite().emoji == "☕") {
            brewsBlackTea = true;
            EXPECT_LT(e.item.grade, items.GetItem("tea")->MaxGrade()) << "black tea merges further";
        }
    }
    EXPECT_TRUE(brewsBlackTea);

    // The open board holds the two teapots to drag together, a gray one their result merges
    // into, and the glowing one that brews.
    EXPECT_EQ(Count("teapot", 1, CellLockState::Unlocked), 2);
    // The counts are exact for each lock state. A teapot under a locked cell is not part of any of
    // them, so hiding another one in the fog does not break this test.
    EXPECT_EQ(Count("teapot", 2, CellLockState::HalfLocked), 1);
    EXPECT_EQ(Count("teapot", 3, CellLockState::Unlocked), 1);
}

TEST_F(ShippedContentTest, ChainsAndBoardHaveTheirShape) {
    int plainChains = 0;
    for (const auto& item : items.Items()) {
        // Counts plain chains of 6 to 10 grades. A shorter or longer chain is not an error, it
        // just does not help to reach the six needed below.
        if (item.ItemType() == MergeItemType::Item && item.MaxGrade() >= 6 && item.MaxGrade() <= 10) ++plainChains;
        if (item.ItemType() == MergeItemType::Chest) {
            for (const auto& g : item.Grades()) {
                // Checked on each grade, as maxSpawns is set per grade. A grade that leaves it out
                // passes too, because 3 is the default.
                EXPECT_EQ(g.GetConfig<ChestGradeConfig>()->MaxSpawns(), 3) << item.typeId;
            }
        }
    }
    EXPECT_GE(plainChains, 6);
    // The size is checked first because the loop below relies on it: x runs over 7 columns and row
    // 8 is the top of 9. On a smaller board GetCell gives empty unlocked cells, so the fog check
    // fails and does not crash.
    EXPECT_EQ(level.mergeLevelData.GridWidth(), 7);
    EXPECT_EQ(level.mergeLevelData.GridHeight(), 9);
    // The bottom row is open; the top row is fog.
    for (int x = 0; x < 7; ++x) {
        EXPECT_FALSE(level.mergeLevelData.GetCell(x, 0).IsLocked()) << x;
        EXPECT_TRUE(level.mergeLevelData.GetCell(x, 8).IsLocked()) << x;
    }
}

// A small catalogue and layout that pass, to break one rule at a time.
struct Fixture {
    MergeDatabase items;
    LevelDatabase level;

    // The order of the items matters: tea is items[0], coins 1, energy 2, teapot 3 and giftbox 4,
    // and the expected messages use these numbers. Append new items at the end, and then raise the
    // index expected for a duplicate or empty typeId.
    Fixture() {
        std::string error;
        const bool ok = ParseMergeDatabase(R"({"items": [
            {"typeId": "tea", "itemType": "Item", "grades": [
                {"emoji": "🍃", "displayName": "Leaf", "config": {"type": "Item", "sellPrice": 1}},
                {"emoji": "☕", "displayName": "Tea", "config": {"type": "Item", "sellPrice": 2}}]},
            {"typeId": "coins", "itemType": "CurrencyItem", "grades": [
                {"emoji": "🪙", "displayName": "Coin", "config": {"type": "Currency", "currency": "Coins", "amount": 5}}]},
            {"typeId": "energy", "itemType": "EnergyItem", "grades": [
                {"emoji": "⚡", "displayName": "Spark", "config": {"type": "Energy", "amount": 5}}]},
            {"typeId": "teapot", "itemType": "Spawner", "grades": [
                {"emoji": "🫖", "displayName": "Teapot", "config": {"type": "Spawner",
                 "spawnPool": [{"typeId": "tea", "grade": 1, "weight": 1}]}}]},
            {"typeId": "giftbox", "itemType": "Chest", "grades": [
                {"emoji": "🎁", "displayName": "Gift", "config": {"type": "Chest",
                 "spawnPool": [{"typeId": "coins", "grade": 1, "weight": 1}]}}]}]})",
                                           "items.json", items, &error);
        // A fatal assertion cannot be used in a constructor, so a bad sample text is reported here
        // and the tests go on.
        EXPECT_TRUE(ok) << error;
        // A board of two cells in one row, written straight into the database without the loader.
        // The second cell is locked but holds an item, which lets a case show that hidden cells
        // are checked too.
        level.mergeLevelData = MergeLevelData(2, 1, {{"teapot", 1, CellLockState::Unlocked}, {"tea", 2, CellLockState::Locked}});
    }
    // Searches the list itself, so it works without Init and gives access for changes. An unknown
    // id throws, which ends the test at once. The reference becomes invalid when an item is added
    // to the list.
    MergeItemData& Item(const std::string& typeId) {
        for (auto& i : items.items)
            if (i.typeId == typeId) return i;
        throw std::runtime_error("no " + typeId);
    }
    // Reaches the first grade's config for changes; GetConfig hands out a const pointer, hence the
    // cast. T must be the kind that grade holds or its base, because any other kind gives null and
    // the result is dereferenced. For another grade, go through Item, as the falling price case
    // does.
    template <class T>
    T& Config(const std::string& typeId) {
        return const_cast<T&>(*Item(typeId).grades[0].GetConfig<T>());
    }
};

TEST(ContentCheckerTest, EachRuleCatchesItsMistake) {
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing and each mistake is made
        // only through the fixture it is given.
        void (*breakIt)(Fixture&);
        // Only a part of the joined report. One mistake may have several effects: clearing the
        // grades of tea also leaves the teapot's pool and a board cell naming grades that are
        // gone. Pool mistakes say spawnPool[1] because Add puts the bad entry behind the valid one
        // at index 0.
        const char* problem;
    } cases[] = {
        {"pool names a missing item", [](Fixture& f) { f.Config<SpawnerGradeConfig>("teapot").spawnPool.Add(1, {"ghost", 1}); },
         "items.json: items[3] \"teapot\", grade 1, spawnPool[1]: no item with typeId \"ghost\""},
        {"pool grade out of range", [](Fixture& f) { f.Config<ChestGradeConfig>("giftbox").spawnPool.Add(1, {"tea", 3}); },
         "items.json: items[4] \"giftbox\", grade 1, spawnPool[1]: \"tea\" has no grade 3 (its grades are 1 to 2)"},
        {"chest without charges", [](Fixture& f) { f.Config<ChestGradeConfig>("giftbox").maxSpawns = 0; },
         "items.json: items[4] \"giftbox\", grade 1: a chest needs maxSpawns above 0"},
        {"chest without a pool", [](Fixture& f) { f.Config<ChestGradeConfig>("giftbox").spawnPool = {}; },
         "items.json: items[4] \"giftbox\", grade 1: a chest needs a spawnPool"},
        {"currency without amount", [](Fixture& f) { f.Config<CurrencyGradeConfig>("coins").currencyAmount.amount = 0; },
         "items.json: items[1] \"coins\", grade 1: a currency item must give an amount above 0"},
        {"energy without amount", [](Fixture& f) { f.Config<EnergyGradeConfig>("energy").amount = 0; },
         "items.json: items[2] \"energy\", grade 1: an energy item must give an amount above 0"},
        {"energy without config", [](Fixture& f) { f.Item("energy").grades[0].config = nullptr; },
         "items.json: items[2] \"energy\", grade 1: a EnergyItem needs an \"Energy\" config on every grade"},
        {"weightless pool", [](Fixture& f) { f.Config<SpawnerGradeConfig>("teapot").spawnPool.entries[0].weight = 0; },
         "items.json: items[3] \"teapot\", grade 1: every weight of the spawnPool is 0"},
        {"spawner that never spawns", [](Fixture& f) { f.Config<SpawnerGradeConfig>("teapot").spawnPool = {}; },
         "items.json: items[3] \"teapot\": a spawner that never produces anything"},
        {"duplicate typeId", [](Fixture& f) { f.items.items.push_back(f.Item("tea")); },
         "items.json: items[5] \"tea\": the typeId is used again (first by items[0])"},
        {"empty typeId", [](Fixture& f) { f.items.items.push_back(MergeItemData{}); },
         "items.json: items[5]: the typeId is empty"},
        {"no grades", [](Fixture& f) { f.Item("tea").grades.clear(); }, "items.json: items[0] \"tea\": has no grades"},
        {"falling sell price", [](Fixture& f) { const_cast<ItemGradeConfig&>(*f.Item("tea").grades[1].GetConfig<ItemGradeConfig>()).sellPrice = 0; },
         "items.json: items[0] \"tea\", grade 2: sellPrice 0 is lower than grade 1's 1"},
        {"template of another kind", [](Fixture& f) { f.Item("tea").viewTemplate = "ChestObject"; },
         "items.json: items[0] \"tea\": viewTemplate \"ChestObject\" does not fit itemType \"Item\""},
        {"layout names a missing item", [](Fixture& f) { f.level.mergeLevelData.cells[0].typeId = "kettle"; },
         "level.json: mergeLevelData.rows[0] (y = 0), x = 0: no item with typeId \"kettle\""},
        {"locked cell hides a grade out of range", [](Fixture& f) { f.level.mergeLevelData.cells[1].grade = 9; },
         "level.json: mergeLevelData.rows[0] (y = 0), x = 1: \"tea\" has no grade 9"},
        {"layout shorter than the board", [](Fixture& f) { f.level.mergeLevelData.gridWidth = 3; },
         "level.json: mergeLevelData: has 2 cells, but gridWidth × gridHeight is 3"},
    };
    ContentChecker checker;
    // The databases are handed over in memory; these names serve as the labels at the start of
    // each message.
    checker.mergeDatabaseFile = "items.json";
    checker.levelDatabaseFile = "level.json";
    {
        // The untouched fixture has to pass first. Otherwise a message found below might come from
        // the sample and not from the mistake.
        Fixture clean;
        const auto problems = checker.Check(clean.items, clean.level);
        ASSERT_TRUE(problems.empty()) << Join(problems);
    }
    for (const auto& c : cases) {
        // A new fixture for each case keeps the mistakes from adding up.
        Fixture f;
        c.breakIt(f);
        const std::string found = Join(checker.Check(f.items, f.level));
        EXPECT_NE(found.find(c.problem), std::string::npos) << c.what << "\ngot: " << found;
    }
}

TEST(ContentCheckerTest, ABrokenFolderFailsWithOneLinePerProblem) {
    test_support::TempDir dir;
    // Neither copy_file nor ofstream creates folders, so this has to exist before the two files
    // are written.
    std::filesystem::create_directories(dir / "content");
    std::filesystem::copy_file(kAssets / kLevelDatabaseFile, dir / kLevelDatabaseFile);
    {
        std::ifstream in(kAssets / kMergeDatabaseFile);
        // The extra parentheses keep this from being read as a function declaration. The empty
        // braces make the end-of-stream iterator, so the whole file is read.
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Point the glowing teapot's first product at an item that does not exist.
        const std::string from = R"("teapot_3": [
      {"typeId": "tea")";
        const auto at = text.find(from);
        // The search text includes a line break and its indentation, so laying out the shipped
        // file differently stops the test here, where otherwise nothing would be replaced.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), R"("teapot_3": [
      {"typeId": "kettle")");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the checker reads it.
        std::ofstream(dir / kMergeDatabaseFile) << text;
    }
    const auto problems = ContentChecker::CheckAssetFolder(dir.Path());
    // Fatal because the next check reads problems[0]. The place named is the shared pool and not
    // the grade that uses it.
    ASSERT_EQ(problems.size(), 1u) << Join(problems);
    EXPECT_EQ(problems[0].ToString(),
              (dir / kMergeDatabaseFile).string() + ": pools.teapot_3[0]: no item with typeId \"kettle\"");

    std::filesystem::remove(dir / kLevelDatabaseFile);
    const auto withoutLevel = ContentChecker::CheckAssetFolder(dir.Path());
    // The item file is still broken and the level file is now gone. Two problems show that a
    // failure in the first file does not stop the check of the second.
    EXPECT_EQ(withoutLevel.size(), 2u) << Join(withoutLevel);
}

TEST(GameSettingsTest, PublishesTheLevelDatabase) {
    test_support::HeadlessApp app;
    test_support::LogCapture log;
    // An empty component, needed just to have something that can run the start routine.
    struct Runner : engine::Component {};
    const auto oldAssets = engine::Paths::AssetFolder();

    // Runs one whole start from the given folder. The routine must be done as soon as it is
    // started, since no frame is advanced here. The caller gets the module and has to keep it,
    // because Unload is what clears GameData::Data.
    const auto start = [&](const std::filesystem::path& assets) {
        engine::Paths::SetAssetFolder(assets);
        auto module = std::make_unique<GameInitModule>();
        auto* owner = engine::Node::Create("[Initializer]");
        EXPECT_TRUE(owner->AddComponent<Runner>()->StartRoutine(module->InitAsync(owner)).IsDone());
        return module;
    };

    auto module = start(kAssets);
    ASSERT_NE(GameData::Data, nullptr);
    EXPECT_EQ(GameData::Data->LevelDatabase().MergeLevelData().GetCell(1, 0).typeId, "teapot");
    EXPECT_TRUE(log.PlatformErrors().empty());
    module->Unload();
    EXPECT_EQ(GameData::Data, nullptr);

    test_support::TempDir empty;
    // The new module is created and started before the assignment destroys the old one. So the
    // check below also shows that destroying an unloaded module does not clear the data that a
    // later start has published.
    module = start(empty.Path());
    ASSERT_NE(GameData::Data, nullptr);
    const auto& board = GameData::Data->levelDatabase.mergeLevelData;
    // Even with no files to read there is a usable board, with as many cells as its size says.
    EXPECT_EQ(board.GridWidth() * board.GridHeight(), static_cast<int>(board.Cells().size()));
    // The shipped layout has a teapot in this cell, so an empty one shows that nothing is left
    // from the first start.
    EXPECT_TRUE(board.GetCell(1, 0).IsEmpty());
    // A file that does not read stops the start on the loading screen.
    EXPECT_FALSE(log.PlatformErrors("[Content]").empty());
    EXPECT_TRUE(ContentErrors::Any());
    ResetCoreForTests();
    module->Unload();
    // The asset folder is shared by the whole process, and the temporary one goes away with this
    // test.
    engine::Paths::SetAssetFolder(oldAssets);
}

}  // namespace
