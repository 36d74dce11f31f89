// The item catalogue in memory: grade look-up, the item look-up and its errors, configuration
// kinds, rare chances, layout cells, and the weighted pick behind every spawn.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>

#include "engine/core/random.h"
#include "game/merge/data/cell_config.h"
#include "game/merge/data/level_database.h"
#include "game/merge/data/merge_database.h"
#include "game/merge/data/merge_item_type_label.h"
#include "game/merge/data/weighted_list.h"
#include "support/log_capture.h"

using namespace game;

namespace {

// Grade numbers start at 1 while the vector starts at 0, so grade g sits at index g - 1. Each name
// carries its grade number, "tea 3" for example, which lets a test tell from the text alone which
// grade a look-up returned.
MergeItemData Chain(std::string typeId, int grades) {
    MergeItemData item;
    item.typeId = std::move(typeId);
    for (int g = 1; g <= grades; ++g) {
        MergeGradeData grade;
        // Reads item.typeId and not the parameter, which was moved from above and no longer has a
        // known value.
        grade.displayName = item.typeId + " " + std::to_string(g);
        item.grades.push_back(grade);
    }
    return item;
}

TEST(MergeItemDataTest, GradesOutsideTheChainClampToItsEnds) {
    const MergeItemData tea = Chain("tea", 4);
    // Too low gives grade 1 and too high gives the last one, so 4 + 5 = 9 reads as grade 4.
    // INT_MIN and INT_MAX are there because a look-up that subtracts 1 before it clamps would
    // overflow on INT_MIN.
    const struct {
        int32_t grade;
        int expectedGrade;
    } cases[] = {{1, 1}, {3, 3}, {4, 4}, {0, 1}, {-3, 1}, {4 + 5, 4}, {INT_MIN, 1}, {INT_MAX, 4}};
    for (const auto& c : cases) {
        const MergeGradeData* data = tea.GetGradeData(c.grade);
        ASSERT_NE(data, nullptr) << c.grade;
        EXPECT_EQ(data->displayName, "tea " + std::to_string(c.expectedGrade)) << "grade " << c.grade;
    }
}

TEST(MergeItemDataTest, NoGradesLogsAndGivesNothing) {
    test_support::LogCapture log;
    MergeItemData empty;
    empty.typeId = "ghost";
    EXPECT_EQ(empty.MaxGrade(), 0);
    EXPECT_EQ(empty.GetGradeData(1), nullptr);
    // The whole list is compared, so exactly one error is allowed: asking for MaxGrade of an item
    // without grades must stay silent.
    EXPECT_EQ(log.PlatformErrors(),
              std::vector<std::string>{"[MergeItemData] GetGradeData: null returned, no grades defined for typeId: ghost"});
}

TEST(MergeDatabaseTest, LookupSkipsEmptyIdsAndLaterDuplicatesWin) {
    test_support::LogCapture log;
    MergeDatabase db;
    // The two "tea" chains differ in length, so MaxGrade tells which one was found: 5 means the
    // later one at index 2. The nameless item keeps its place in the list, which is why "sea" is
    // still at index 3.
    db.items = {Chain("tea", 2), Chain("", 1), Chain("tea", 5), Chain("sea", 3)};
    db.Init();
    EXPECT_EQ(MergeDatabase::Instance, &db);
    ASSERT_NE(db.GetItem("tea"), nullptr);
    EXPECT_EQ(db.GetItem("tea")->MaxGrade(), 5);
    // Comparing addresses shows that the result points into the item list and is not a copy. Such
    // a pointer lasts only as long as the list's storage stays where it is.
    EXPECT_EQ(db.GetItem("tea"), &db.Items()[2]);
    EXPECT_TRUE(db.HasItem("sea"));
    EXPECT_FALSE(db.HasItem(""));
    EXPECT_FALSE(db.HasItem("bakery"));
    EXPECT_TRUE(log.Lines().empty()) << "probing never logs";

    // A copy looks up its own definitions.
    MergeDatabase copy = db;
    // Init is not called on the copy. A look-up that kept pointers into the first database would
    // return an address inside db here.
    EXPECT_EQ(copy.GetItem("sea"), &copy.Items()[3]);
    EXPECT_EQ(MergeDatabase::Instance, &db);

    EXPECT_EQ(db.GetItem(""), nullptr);
    EXPECT_EQ(db.GetItem("bakery"), nullptr);
    EXPECT_EQ(log.PlatformErrors(), (std::vector<std::string>{
                                        "[MergeDatabase] GetItem: null returned, typeId is null or empty.",
                                        "[MergeDatabase] GetItem: null returned, no item found with typeId: bakery"}));
}

TEST(MergeDatabaseTest, RareChanceNeedsAnInstanceAndIncludesTheThreshold) {
    {
        // The inner scope ends the database's life before the last two checks, which need a moment
        // with no instance.
        MergeDatabase db;
        db.Init();
        // The default threshold is 20 and the comparison is "chance at or below threshold", so 20
        // is rare and 20.5 is not.
        EXPECT_TRUE(MergeDatabase::IsRareChance(20));
        EXPECT_FALSE(MergeDatabase::IsRareChance(20.5f));
        EXPECT_TRUE(MergeDatabase::IsRareChance(0)) << "a forced spawn reports chance 0";
        // Changed after Init on purpose: the threshold is read at each call, so 10 stops being
        // rare as soon as the limit is 5.
        db.rareSpawnChancePercent = 5;
        EXPECT_FALSE(MergeDatabase::IsRareChance(10));
    }
    EXPECT_EQ(MergeDatabase::Instance, nullptr) << "a destroyed database is no longer the instance";
    // Chance 0 passes with an instance, so false here can only come from the missing instance.
    EXPECT_FALSE(MergeDatabase::IsRareChance(0));
}

TEST(MergeGradeDataTest, GetConfigMatchesTheKindOrItsBase) {
    // A spawner and a chest both answer to SpawnPoolGradeConfig, their shared base, but not to
    // each other's type. Code that handles either kind should ask for the base and check for null.
    MergeGradeData energy, spawner, chest, none;
    energy.config = std::make_shared<EnergyGradeConfig>();
    spawner.config = std::make_shared<SpawnerGradeConfig>();
    chest.config = std::make_shared<ChestGradeConfig>();

    EXPECT_EQ(energy.GetConfig<ItemGradeConfig>(), nullptr);
    EXPECT_NE(energy.GetConfig<EnergyGradeConfig>(), nullptr);
    EXPECT_NE(spawner.GetConfig<SpawnPoolGradeConfig>(), nullptr);
    EXPECT_EQ(spawner.GetConfig<ChestGradeConfig>(), nullptr);
    EXPECT_NE(chest.GetConfig<SpawnPoolGradeConfig>(), nullptr);
    EXPECT_EQ(chest.GetConfig<SpawnerGradeConfig>(), nullptr);
    EXPECT_EQ(chest.GetConfig<ChestGradeConfig>()->MaxSpawns(), 3);
    EXPECT_EQ(none.GetConfig<MergeGradeConfig>(), nullptr);
}

TEST(CellConfigTest, LockedCellsAreNeverEmpty) {
    // Emptiness depends on the lock as well as on the typeId: without an item, a half-locked cell
    // is empty but a locked one is not. Every row uses grade 2, so the grade plays no part.
    const struct {
        const char* typeId;
        CellLockState state;
        bool empty, halfLocked, locked;
    } cases[] = {
        {"", CellLockState::Unlocked, true, false, false},
        {"", CellLockState::HalfLocked, true, true, false},
        {"", CellLockState::Locked, false, false, true},
        {"tea", CellLockState::Unlocked, false, false, false},
        {"tea", CellLockState::HalfLocked, false, true, false},
        {"tea", CellLockState::Locked, false, false, true},
    };
    for (const auto& c : cases) {
        const CellConfig cell{c.typeId, 2, c.state};
        EXPECT_EQ(cell.IsEmpty(), c.empty) << c.typeId << " " << CellLockStateName(c.state);
        EXPECT_EQ(cell.IsHalfLocked(), c.halfLocked) << c.typeId << " " << CellLockStateName(c.state);
        EXPECT_EQ(cell.IsLocked(), c.locked) << c.typeId << " " << CellLockStateName(c.state);
    }
}

TEST(MergeLevelDataTest, CellsAreRowMajorFromTheBottomRow) {
    std::vector<CellConfig> cells(6);
    // The index is x + y * width, here 0 + 1 * 3 = 3. With the axes swapped, GetCell(1, 0) would
    // land on this cell, and so would GetCell(3, 0) if x were not checked against the width.
    cells[0 + 1 * 3] = {"tea", 2, CellLockState::Unlocked};
    const MergeLevelData level(3, 2, cells);
    EXPECT_EQ(level.GetCell(0, 1).typeId, "tea");
    EXPECT_TRUE(level.GetCell(1, 0).IsEmpty());
    // Outside the board and past a short layout read as empty cells, not as a crash.
    EXPECT_TRUE(level.GetCell(3, 0).IsEmpty());
    EXPECT_TRUE(MergeLevelData(3, 2, {}).GetCell(2, 1).IsEmpty());
    EXPECT_EQ(MergeLevelData().Cells().size(), 63u);
}

TEST(LevelDatabaseTest, DefaultsAndFirstMatchLookups) {
    LevelDatabase db;
    EXPECT_EQ(db.MagnetRadius(), 160);
    EXPECT_FLOAT_EQ(db.MagnetStrength(), 0.8f);
    EXPECT_EQ(db.MergeThreshold(), 50);
    EXPECT_EQ(db.CellColorA(), (engine::Color{1, 1, 1, 1}));
    EXPECT_EQ(db.CellColorB(), (engine::Color{1, 1, 1, 1}));

    db.zones = {"tea_street", "harbour"};
    // Two entries for the same button: the first one wins, the opposite of MergeDatabase, where a
    // later duplicate typeId replaces the earlier one.
    db.actionButtonIcons = {{ActionButtonType::Sell, {"🪙"}}, {ActionButtonType::Sell, {"💰"}}};
    ASSERT_NE(db.GetZone("harbour"), nullptr);
    EXPECT_EQ(db.GetZone("Harbour"), nullptr);
    ASSERT_NE(db.GetActionButtonIcon(ActionButtonType::Sell), nullptr);
    EXPECT_EQ(db.GetActionButtonIcon(ActionButtonType::Sell)->emoji, "🪙");
    EXPECT_EQ(db.GetActionButtonIcon(ActionButtonType::Spawn), nullptr);
}

TEST(MergeItemTypeLabelTest, EveryCategoryHasItsLabel) {
    EXPECT_EQ(MergeItemTypeLabel::GetNewLabel(MergeItemType::Item), "New Item");
    EXPECT_EQ(MergeItemTypeLabel::GetNewLabel(MergeItemType::CurrencyItem), "New Currency");
    EXPECT_EQ(MergeItemTypeLabel::GetNewLabel(MergeItemType::EnergyItem), "New Energy");
    EXPECT_EQ(MergeItemTypeLabel::GetNewLabel(MergeItemType::Spawner), "New Spawner");
    EXPECT_EQ(MergeItemTypeLabel::GetNewLabel(MergeItemType::Chest), "New Chest");
    // A value outside the enum falls back to the plain item label.
    EXPECT_EQ(MergeItemTypeLabel::GetNewLabel(static_cast<MergeItemType>(42)), "New Item");
}

// Grades count up with the position, so the grade of a pick tells which entry was chosen.
WeightedList<SpawnEntry> Pool(std::initializer_list<float> weights) {
    WeightedList<SpawnEntry> pool;
    int grade = 1;
    for (float w : weights) pool.Add(w, {"tea", grade++});
    return pool;
}

TEST(WeightedListTest, WalksTheRunningSumInListOrder) {
    const auto pool = Pool({60, 25, 10, 5});
    // The running sums are 60, 85, 95 and 100, and the pick is the first entry whose sum is at
    // least r. So 60 still belongs to grade 1, 60.001 to grade 2, and 95.5 passes 95 and reaches
    // grade 4. The weights add up to 100, so each chance equals its weight.
    const struct {
        float r;
        int grade;
        float chance;
    } cases[] = {
        {0, 1, 60}, {60, 1, 60}, {60.001f, 2, 25}, {85, 2, 25}, {95.5f, 4, 5}, {100, 4, 5},
        // A draw past the total (rounding) falls back to the first entry.
        {100.5f, 1, 60},
    };
    for (const auto& c : cases) {
        const auto pick = pool.PickAt(c.r);
        ASSERT_NE(pick.item, nullptr) << c.r;
        EXPECT_EQ(pick.item->grade, c.grade) << "r = " << c.r;
        EXPECT_FLOAT_EQ(pick.chancePercent, c.chance) << "r = " << c.r;
    }
    // A zero weight at the front is skipped unless r is exactly 0.
    EXPECT_EQ(Pool({0, 1}).PickAt(0.5f).item->grade, 2);
}

TEST(WeightedListTest, EmptyAndWeightlessLists) {
    test_support::LogCapture log;
    const auto empty = Pool({}).PickWithChance();
    EXPECT_EQ(empty.item, nullptr);
    EXPECT_EQ(empty.chancePercent, 0);
    EXPECT_EQ(log.PlatformErrors().size(), 1u);

    engine::Random::Seed(7);
    // With a total of 0 the first entry is picked each time, yet the reported chance is an equal
    // share, 100 / 4 = 25. Repeating the draw shows that the random value does not matter.
    const auto zero = Pool({0, 0, 0, 0});
    for (int i = 0; i < 20; ++i) {
        const auto pick = zero.PickWithChance();
        ASSERT_NE(pick.item, nullptr);
        EXPECT_EQ(pick.item->grade, 1);
        EXPECT_FLOAT_EQ(pick.chancePercent, 25);
    }
    EXPECT_FALSE(log.DevWarnings("[WeightedList]").empty());
}

TEST(WeightedListTest, DrawsFollowTheWeights) {
    // A fixed seed makes the draws the same on each run, so the tolerance below cannot fail by bad
    // luck now and then.
    engine::Random::Seed(12345);
    const auto pool = Pool({60, 25, 10, 5});
    // With 20000 draws the standard deviation of the largest share is about sqrt(0.6 * 0.4 /
    // 20000) = 0.0035, so the tolerance of 0.015 is more than four times that and still small
    // enough to notice a missing 5% entry.
    constexpr int kDraws = 20000;
    std::map<int, int> counts;
    for (int i = 0; i < kDraws; ++i) ++counts[pool.PickWithChance().item->grade];
    const std::map<int, double> expected{{1, 0.60}, {2, 0.25}, {3, 0.10}, {4, 0.05}};
    for (const auto& [grade, share] : expected)
        EXPECT_NEAR(counts[grade] / double(kDraws), share, 0.015) << "grade " << grade;
}

}  // namespace
