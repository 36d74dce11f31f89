// The board itself: building from the layout, the saved form of every kind of cell, the
// queries other systems ask, and where cells are drawn.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board_fixture.h"
#include "game/save/save_json.h"

using namespace merge_test;
using game::MergeCell;

namespace {

// Adds helpers for full boards with a few holes, which the searches for an empty cell need.
class GridTest : public BoardTest {
protected:
    // Every cell of a w x h board holds a cake whose grade changes from cell to cell.
    static game::MergeLevelData FullLayout(int32_t w, int32_t h) {
        // Cells are stored row by row, so (x, y) has the index x + y * w. Grades run from 1 to 5
        // and start over: (4, 0) gets 5 and (5, 0) gets 1. Direct neighbours never share a grade.
        auto layout = Layout(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                layout.cells[static_cast<size_t>(x + y * w)] = Cell("cake", 1 + (x + y) % 5);
        return layout;
    }
    void Clear(int32_t x, int32_t y) { grid->RemoveObject(x, y); }
    // A search that finds nothing becomes (-1, -1), which is no cell of the board, so the
    // comparison fails with a readable value instead of a crash on null.
    static GridPosition PositionOf(const MergeCell* c) { return c ? c->Position : GridPosition{-1, -1}; }
};

// Covers a free item, a gray one, fog with and without an item beneath, an item missing from the
// catalogue, and a chest.
TEST_F(GridTest, AFirstStartTakesTheLayoutAndSkipsUnknownItems) {
    Build(Layout(4, 3, {{0, 0, Cell("tea", 2)},
                        {1, 0, HalfLocked("cake", 3)},
                        {2, 0, Fog("tea", 2)},
                        {3, 0, Fog()},
                        {0, 2, Cell("ghost", 1)},
                        {3, 2, Cell("chest", 1)}}));
    // The top row comes first and the bottom row last, with empty text for an empty cell. The
    // ghost's cell at (0, 2) is simply left empty.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"|||chest 1", "|||", "tea 2|cake 3 (gray)|locked|locked"}));
    auto* fog = dynamic_cast<game::LockedCell*>(At(2, 0));
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(fog->HiddenTypeId, "tea");
    EXPECT_EQ(fog->HiddenGrade, 2);
    EXPECT_EQ(fog->TypeId, "") << "a locked cell is not an item";
    EXPECT_EQ(fog->Grade, 0);
    // Fog with nothing beneath it is still a locked cell; only its hidden type is empty.
    EXPECT_EQ(dynamic_cast<game::LockedCell*>(At(3, 0))->HiddenTypeId, "");
    EXPECT_EQ(log.DevWarnings("MergeGrid:"), std::vector<std::string>{"MergeGrid: unknown typeId 'ghost' at (0,2)"});

    EXPECT_EQ(At(1, 0)->mainImage->emojiTint, MergeFieldObject::LOCKED_COLOR);
    EXPECT_EQ(At(0, 0)->mainImage->emojiTint, (engine::Color{1, 1, 1, 1}));
    EXPECT_EQ(grid->GetCell(0, 0)->State(), game::CellState::Active);
    EXPECT_EQ(grid->GetCell(1, 0)->State(), game::CellState::HalfLockedItem);
    EXPECT_EQ(grid->GetCell(2, 0)->State(), game::CellState::Locked);
    EXPECT_EQ(grid->GetCell(1, 1)->State(), game::CellState::Empty);
    // Of the three occupied states only the gray one says yes. A no does not rule out a merge: the
    // headless tests drop a tea on an equal free tea, and the two merge.
    EXPECT_TRUE(grid->GetCell(1, 0)->CanAcceptDrop());
    EXPECT_FALSE(grid->GetCell(0, 0)->CanAcceptDrop());
    EXPECT_FALSE(grid->GetCell(2, 0)->CanAcceptDrop());
}

TEST_F(GridTest, TheSnapshotHasOneEntryPerCellWithEachKindsExtraState) {
    Build(Layout(3, 2, {{0, 0, Cell("chest", 1)},
                        {1, 0, Fog()},
                        {2, 0, Fog("cake", 4)},
                        {0, 1, HalfLocked("tea", 2)},
                        {1, 1, Cell("mill", 1)}}));
    // Lowered from the full 3, so that the saved 2 can only come from the live chest.
    dynamic_cast<game::ChestObject*>(At(0, 0))->RemainingSpawns = 2;
    game::MergeSave save;
    save.Cells.resize(9);  // whatever was there goes
    controller->CollectSaveData(save);

    ASSERT_EQ(save.Cells.size(), 6u);
    for (size_t i = 0; i < save.Cells.size(); ++i) {
        // The entry's index gives its cell: on this board of width 3, entry 4 is (1, 1). Empty
        // cells have entries too, otherwise the count would not be 6.
        EXPECT_EQ(save.Cells[i].X, static_cast<int32_t>(i % 3)) << "rows from the bottom, x inside a row";
        EXPECT_EQ(save.Cells[i].Y, static_cast<int32_t>(i / 3));
    }
    // Goes through the real JSON text and back, so names and nulls are checked as they are
    // written. The order of keys in a cell does not matter, but CustomData is a string and must
    // match character for character.
    const auto cells = nlohmann::json::parse(game::SaveJson::ToJson(save))["Cells"];
    // The type and the custom data are passed as JSON values, so that nullptr can stand for a JSON
    // null.
    auto entry = [](int x, int y, nlohmann::json typeId, int grade, bool half, bool locked, nlohmann::json custom) {
        return nlohmann::json{{"X", x},         {"Y", y},           {"TypeId", typeId},    {"Grade", grade},
                              {"IsHalfLocked", half}, {"IsLocked", locked}, {"CustomData", custom}};
    };
    EXPECT_EQ(cells[0], entry(0, 0, "chest", 1, false, false, R"({"RemainingSpawns":2})"));
    // Fog saves no type of its own, and writes its hidden item even when there is none, as an
    // empty type and grade 0.
    EXPECT_EQ(cells[1], entry(1, 0, nullptr, 0, false, true, R"({"HiddenTypeId":"","HiddenGrade":0})"));
    EXPECT_EQ(cells[2], entry(2, 0, nullptr, 0, false, true, R"({"HiddenTypeId":"cake","HiddenGrade":4})"));
    EXPECT_EQ(cells[3], entry(0, 1, "tea", 2, true, false, nullptr));
    // The mill has nothing beyond type and grade to save, so its custom data is null, unlike the
    // chest's.
    EXPECT_EQ(cells[4], entry(1, 1, "mill", 1, false, false, nullptr));
    EXPECT_EQ(cells[5], entry(2, 1, nullptr, 0, false, false, nullptr));
}

// The counter goes up only on spawning, on a removal that finds something, and on an explicit
// raise. Placing an object and creating a locked cell are silent.
TEST_F(GridTest, OnlySpawningAndRemovingTellTheBoardChanged) {
    Build(Layout(3, 1));
    int changes = 0;
    game::MergeGrid::OnFieldChanged.Subscribe([&] { ++changes; });
    MergeFieldObject* tea = grid->SpawnObject(controller->database.GetItem("tea"), 1, 0, 0);
    EXPECT_EQ(changes, 1);
    grid->PlaceObject(tea, 1, 0);
    EXPECT_EQ(At(0, 0), tea) << "placing leaves the old cell to the caller";
    EXPECT_EQ(changes, 1);
    // Until this line both cells point at the same tea. Whoever moves an object clears the old
    // cell and then raises the change itself, when both cells are right.
    grid->GetCell(0, 0)->Occupant = nullptr;
    grid->RaiseFieldChanged();
    EXPECT_EQ(changes, 2);
    grid->CreateLockedCell(2, 0, "tea", 1);
    EXPECT_EQ(changes, 2);
    grid->RemoveObject(1, 0);
    EXPECT_EQ(changes, 3);
    grid->RemoveObject(1, 0);
    EXPECT_EQ(changes, 3) << "nothing left to remove";
    // On a board of width 3, x ends at 2. The call returns null and raises nothing.
    EXPECT_EQ(grid->SpawnObject(controller->database.GetItem("tea"), 1, 3, 0), nullptr) << "outside the board";
    EXPECT_EQ(changes, 3);
}

// The search spreads through neighbours in the order up, down, left, right, and that order decides
// between cells equally far away.
TEST_F(GridTest, NearestEmptyGoesBreadthFirstUpBeforeLeft) {
    Build(FullLayout(4, 4));
    EXPECT_EQ(grid->FindNearestEmpty(1, 1), nullptr) << "a full board";
    EXPECT_EQ(grid->FindAnyEmpty(), nullptr);

    Clear(0, 1);  // left of (1, 1)
    Clear(1, 2);  // above it
    EXPECT_EQ(PositionOf(grid->FindNearestEmpty(1, 1)), (GridPosition{1, 2})) << "a tie goes to the first queued: up";
    Clear(1, 1);
    EXPECT_EQ(PositionOf(grid->FindNearestEmpty(1, 1)), (GridPosition{1, 1})) << "an empty start is the answer";
    // From (3, 3) the way to (1, 2) is 2 + 1 = 3 steps, against 4 to (1, 1) and 5 to (0, 1).
    EXPECT_EQ(PositionOf(grid->FindNearestEmpty(3, 3)), (GridPosition{1, 2})) << "three steps away";
}

// (6, 0) ends the first row and (0, 1) starts the second. A scan by columns would find (0, 1)
// first.
TEST_F(GridTest, AnyEmptyScansRowsFromTheBottom) {
    Build(FullLayout(7, 9));
    Clear(0, 1);
    Clear(6, 0);
    EXPECT_EQ(PositionOf(grid->FindAnyEmpty()), (GridPosition{6, 0}));
}

// The free teas are found row by row: (3, 0) comes before (1, 1) although its column is further
// right.
TEST_F(GridTest, UnboundItemsSkipGrayAndExcludedOnesWhileInstanceStateSeesThem) {
    Build(Layout(4, 2, {{0, 0, HalfLocked("tea", 1)}, {3, 0, Cell("tea", 1)}, {1, 1, Cell("tea", 1)}}));
    MergeFieldObject* first = At(3, 0);
    MergeFieldObject* second = At(1, 1);
    EXPECT_EQ(grid->FindUnbound("tea", 1, {}), first);
    EXPECT_EQ(grid->FindUnbound("tea", 1, {first}), second);
    // Excluding every match gives null, as does a grade that is not on the board.
    EXPECT_EQ(grid->FindUnbound("tea", 1, {first, second}), nullptr);
    EXPECT_EQ(grid->FindUnbound("tea", 2, {}), nullptr);

    bool locked = false;
    EXPECT_TRUE(grid->TryGetInstanceState("tea", 1, locked));
    EXPECT_TRUE(locked) << "the gray tea at (0, 0) comes first in scan order";
    // Set to true beforehand to show that a failed lookup also writes the flag, and resets it to
    // false.
    locked = true;
    EXPECT_FALSE(grid->TryGetInstanceState("tea", 3, locked));
    EXPECT_FALSE(locked);

    EXPECT_TRUE(grid->Contains(second));
    EXPECT_FALSE(grid->Contains(nullptr));
}

// Straight neighbours come as up, down, left, right, followed by the diagonals: up-left, up-right,
// down-left, down-right. Missing ones are skipped, with no null in their place.
TEST_F(GridTest, NeighboursComeInTheirFixedOrderAndStopAtTheEdges) {
    Build(Layout(4, 3));
    auto positions = [](const std::vector<MergeCell*>& cells) {
        std::vector<GridPosition> out;
        for (auto* c : cells) out.push_back(c->Position);
        return out;
    };
    using P = std::vector<GridPosition>;
    EXPECT_EQ(positions(grid->GetNeighbors(0, 0)), (P{{0, 1}, {1, 0}}));
    EXPECT_EQ(positions(grid->GetNeighbors8(0, 0)), (P{{0, 1}, {1, 0}, {1, 1}}));
    // In the top right corner only down, left and down-left remain, still in that order.
    EXPECT_EQ(positions(grid->GetNeighbors8(3, 2)), (P{{3, 1}, {2, 2}, {2, 1}}));
    EXPECT_EQ(positions(grid->GetNeighbors(1, 1)), (P{{1, 2}, {1, 0}, {0, 1}, {2, 1}}));
    EXPECT_EQ(positions(grid->GetNeighbors8(1, 1)),
              (P{{1, 2}, {1, 0}, {0, 1}, {2, 1}, {0, 2}, {2, 2}, {0, 0}, {2, 0}}));

    // One position just beyond each edge: left, right, top and bottom.
    for (GridPosition outside : {GridPosition{-1, 0}, GridPosition{4, 0}, GridPosition{0, 3}, GridPosition{0, -1}}) {
        EXPECT_FALSE(grid->IsValidPosition(outside));
        EXPECT_EQ(grid->GetCell(outside), nullptr);
        EXPECT_EQ(grid->GetBackground(outside), nullptr);
    }
}

TEST_F(GridTest, RowZeroIsDrawnAtTheBottomAndObjectsSitOnTheirCells) {
    Build(Layout(4, 3, {{0, 0, Cell("tea", 1)}, {3, 2, Cell("cake", 1)}}));
    const Vec2 bottomLeft = Pixel({0, 0});
    const Vec2 topRight = Pixel({3, 2});
    EXPECT_GT(bottomLeft.y, topRight.y) << "screen y grows downwards";
    EXPECT_LT(bottomLeft.x, topRight.x);
    // One row up moves by one cell plus one gap, with a minus sign because the board's y runs
    // against the screen's.
    EXPECT_FLOAT_EQ(Pixel({0, 1}).y - bottomLeft.y, -(kCell + kSpacing));
    EXPECT_FLOAT_EQ(Pixel({1, 0}).x - bottomLeft.x, kCell + kSpacing);
    for (GridPosition p : {GridPosition{0, 0}, GridPosition{3, 2}}) {
        auto* view = engine::ui::RectTransform::Of(At(p.x, p.y)->node());
        EXPECT_EQ(view->worldRect().Center(), Pixel(p));
        EXPECT_EQ(view->worldRect().w, kCell);
    }
    // Hits go to the cell backgrounds, never to the pictures over them.
    auto* hit = engine::ui::UISystem::Raycast(Pixel({0, 0}), nullptr);
    // A tea stands on this cell, so a picture that took hits would be returned here instead of the
    // background.
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->node(), grid->GetBackground(0, 0)->node());
}

}  // namespace
