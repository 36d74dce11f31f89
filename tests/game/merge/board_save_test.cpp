// The board and its save object "MergeGrid": every change is written at once, and a saved
// board is rebuilt cell by cell over the starting layout.
#include <gtest/gtest.h>

#include <functional>

#include "board_fixture.h"
#include "game/save/save_json.h"

using namespace merge_test;
using game::CellSaveData;

namespace {

class BoardSaveTest : public BoardTest {
protected:
    void SetUp() override { StartSaveController(); }
    // The board as it stands, in its saved form.
    std::string Snapshot() {
        game::MergeSave now;
        controller->CollectSaveData(now);
        return game::SaveJson::ToJson(now);
    }
    std::string Saved() { return game::SaveJson::ToJson(*SavedBoard()); }

    static CellSaveData Entry(int32_t x, int32_t y, std::optional<std::string> typeId = std::nullopt,
                              int32_t grade = 0) {
        CellSaveData e;
        e.X = x;
        e.Y = y;
        e.TypeId = std::move(typeId);
        e.Grade = grade;
        return e;
    }
};

TEST_F(BoardSaveTest, EveryChangeOfTheBoardIsSavedAtOnceAndAReturnIsNot) {
    Build(Layout(4, 4,
                 {{0, 0, Cell("tea", 1)}, {1, 0, Cell("tea", 1)}, {3, 3, Cell("cake", 1)}, {0, 3, Fog("tea", 1)}}));
    EXPECT_TRUE(SavedBoard()->Cells.empty()) << "a first start saves nothing until something changes";
    WriteSave();

    struct Step {
        const char* what;
        std::function<void()> act;
        bool saves;
    } steps[] = {
        {"a drop off the board", [&] { DragToPixel({3, 3}, {8, 8}); }, false},
        {"a merge", [&] { Drag({0, 0}, {1, 0}); }, true},
        {"a move", [&] { Drag({3, 3}, {2, 2}); }, true},
        {"a drop on a locked cell", [&] { Drag({2, 2}, {0, 3}); }, false},
        {"a displacement", [&] { Drag({1, 0}, {2, 2}); }, true},
        {"a drop back on its own cell", [&] { Drag({2, 2}, {2, 2}); }, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const std::string before = Saved();
        s.act();
        EXPECT_EQ(SaveRequested(), s.saves);
        if (s.saves) EXPECT_EQ(Saved(), Snapshot()) << "the save object holds the board as it is now";
        else EXPECT_EQ(Saved(), before);
        WriteSave();
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{"locked||cake 1|", "||tea 2|", "|||", "|||"}))
        << "the displaced cake went up";
}

TEST_F(BoardSaveTest, ASavedBoardWinsCellByCellAndATallerLayoutAddsItsTopRow) {
    // Saved on a 7 x 9 board; the layout has since grown to 7 x 10.
    std::vector<CellSaveData> cells;
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 7; ++x) cells.push_back(Entry(x, y));
    auto at = [&](int32_t x, int32_t y) -> CellSaveData& { return cells[static_cast<size_t>(x + y * 7)]; };
    at(0, 0) = Entry(0, 0, "tea", 2);
    at(0, 0).IsHalfLocked = true;
    at(2, 0) = Entry(2, 0, "x", 1);
    at(3, 0).IsLocked = true;
    at(3, 0).CustomData = R"({"HiddenTypeId":"","HiddenGrade":0})";
    at(4, 0) = Entry(4, 0, "chest", 1);
    at(4, 0).CustomData = R"({"RemainingSpawns":2})";
    at(5, 0) = Entry(5, 0, "cake", 1);
    cells.push_back(Entry(5, 0, "tea", 1));  // a later entry for the same cell wins
    at(3, 1) = Entry(3, 1, "tea", 1);
    at(6, 4) = Entry(6, 4, "tea", 1);
    SavedBoard()->Cells = cells;

    Build(Layout(7, 10, {{1, 0, Cell("cake", 1)},  // saved as empty
                         {2, 5, Cell("cake", 3)},  // saved as empty
                         {0, 9, Cell("bolt", 1)},
                         {6, 9, Fog("tea", 1)}}));
    EXPECT_EQ(grid->Height, 10);
    EXPECT_EQ(Describe(0, 0), "tea 2 (gray)");
    EXPECT_EQ(Describe(1, 0), "") << "a saved empty cell stays empty";
    EXPECT_EQ(Describe(2, 5), "");
    EXPECT_EQ(Describe(2, 0), "");
    EXPECT_EQ(log.DevWarnings("MergeGrid:"), std::vector<std::string>{"MergeGrid: unknown typeId 'x' at (2,0)"});
    auto* fog = dynamic_cast<game::LockedCell*>(At(3, 0));
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(fog->HiddenTypeId, "");
    auto* chest = dynamic_cast<game::ChestObject*>(At(4, 0));
    ASSERT_NE(chest, nullptr);
    EXPECT_EQ(chest->RemainingSpawns, 2);
    EXPECT_EQ(Describe(5, 0), "tea 1");
    EXPECT_EQ(Describe(0, 9), "bolt 1") << "the new top row comes from the layout";
    ASSERT_EQ(Describe(6, 9), "locked");
    EXPECT_EQ(dynamic_cast<game::LockedCell*>(At(6, 9))->HiddenTypeId, "tea");

    // A merge next to the locked cell that hides nothing opens it onto an empty cell; the next
    // save covers the taller board and keeps the unknown item as it was saved.
    Drag({6, 4}, {3, 1});
    EXPECT_EQ(Describe(3, 1), "tea 2");
    EXPECT_EQ(Describe(3, 0), "");
    ASSERT_EQ(SavedBoard()->Cells.size(), 70u);
    EXPECT_EQ(SavedBoard()->Cells[2].TypeId, "x");
    EXPECT_EQ(SavedBoard()->Cells[2].Grade, 1);
    EXPECT_EQ(SavedBoard()->Cells[69].CustomData, R"({"HiddenTypeId":"tea","HiddenGrade":1})");
}

}  // namespace

namespace {

// A save from a build with more content, or a bigger board, meets this one: what it cannot show
// stays in the save untouched instead of being dropped at the next write.
TEST_F(BoardSaveTest, SavedItemsThisBuildCannotShowAreKeptAsTheyCameAndHoldTheirCells) {
    CellSaveData ghost = Entry(1, 1, "ghost", 4);
    ghost.IsHalfLocked = true;
    ghost.CustomData = R"({"Charge":3})";
    const CellSaveData farCorner = Entry(6, 8, "tea", 2);  // a 7 x 9 board's top-right cell
    const CellSaveData farRight = Entry(5, 0, "cake", 1);
    SavedBoard()->Cells = {Entry(0, 0, "tea", 1), farRight, ghost, farCorner};

    Build(Layout(3, 3));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"||", "||", "tea 1||"}));
    EXPECT_EQ(log.DevWarnings("MergeGrid:"),
              (std::vector<std::string>{"MergeGrid: 2 saved cell(s) lie outside the 3x3 board; they are kept in the save",
                                        "MergeGrid: unknown typeId 'ghost' at (1,1)"}));
    // The unknown item's cell is not free: nothing is put there and nothing is dropped there.
    EXPECT_FALSE(grid->GetCell(1, 1)->IsFree());
    EXPECT_NE(grid->FindNearestEmpty(1, 1)->Position, (GridPosition{1, 1}));
    Drag({0, 0}, {1, 1});
    EXPECT_EQ(Describe(0, 0), "tea 1");
    EXPECT_EQ(Describe(1, 1), "");

    // The next save writes the board and, untouched, everything it could not show.
    Drag({0, 0}, {0, 1});
    const auto& saved = SavedBoard()->Cells;
    ASSERT_EQ(saved.size(), 11u);
    EXPECT_EQ(game::SaveJson::ToJson(saved[4]), game::SaveJson::ToJson(ghost));
    EXPECT_EQ(game::SaveJson::ToJson(saved[9]), game::SaveJson::ToJson(farRight));
    EXPECT_EQ(game::SaveJson::ToJson(saved[10]), game::SaveJson::ToJson(farCorner));
    EXPECT_EQ(saved[3].TypeId, "tea") << "the move itself";
}

TEST_F(BoardSaveTest, SavedGradesOutsideTheChainAreClamped) {
    struct Case {
        GridPosition at;
        int32_t saved;
        const char* shown;
    } cases[] = {
        {{0, 0}, 0, "tea 1"}, {{1, 0}, 1, "tea 1"}, {{2, 0}, 99, "tea 3"}, {{3, 0}, -7, "tea 1"}, {{0, 1}, 3, "tea 3"},
    };
    for (const auto& c : cases) SavedBoard()->Cells.push_back(Entry(c.at.x, c.at.y, "tea", c.saved));
    Build(Layout(4, 3));
    for (const auto& c : cases) EXPECT_EQ(Describe(c.at.x, c.at.y), c.shown) << "saved as grade " << c.saved;
    EXPECT_EQ(log.DevWarnings("MergeGrid: grade 99").size(), 1u);

    // Clamped grades follow the merge rule of the grade they stand for.
    Drag({0, 0}, {1, 0});
    EXPECT_EQ(Describe(1, 0), "tea 2");
    Drag({2, 0}, {0, 1});
    EXPECT_EQ(Describe(0, 1), "tea 3") << "two top grades do not merge";
    for (const auto& e : SavedBoard()->Cells) EXPECT_TRUE(e.Grade >= 0 && e.Grade <= 3) << e.X << "," << e.Y;
}

}  // namespace
