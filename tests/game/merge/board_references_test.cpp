// What the board keeps pointing at (the selection, the dragged item, its icon) lets go of an
// object the moment it is removed or destroyed, however that happens.
#include <gtest/gtest.h>

#include "board_fixture.h"

using namespace merge_test;

namespace {

class BoardReferencesTest : public BoardTest {
protected:
    void SetUp() override {
        Build(Layout(3, 1, {{0, 0, Cell("tea", 1)}, {1, 0, Cell("cake", 1)}}));
        deselectedToken = game::MergeController::OnObjectDeselected.Subscribe([this] { ++deselected; });
    }
    void TearDown() override { game::MergeController::OnObjectDeselected.Unsubscribe(deselectedToken); }
    engine::Node* Frame() { return grid->objectLayer->Find("Selection Frame"); }
    size_t FlyingIcons() { return grid->iconLayer->GetComponentsInChildren<game::MergeFlyingIcon>().size(); }

    int deselected = 0;
    engine::Subscription deselectedToken;
};

TEST_F(BoardReferencesTest, TheGridRemovingTheSelectedItemClearsTheSelectionAtOnce) {
    Tap({0, 0});
    ASSERT_EQ(controller->Selected(), At(0, 0));
    ASSERT_NE(Frame(), nullptr);
    ASSERT_TRUE(Frame()->activeSelf());

    grid->RemoveObject(0, 0);
    EXPECT_EQ(controller->Selected(), nullptr);
    EXPECT_EQ(deselected, 1) << "told like any other deselection, so the panel forgets it too";
    EXPECT_FALSE(Frame()->activeSelf());

    // Removing something else leaves the selection where it is.
    Tap({1, 0});
    grid->SpawnObject(controller->database.GetItem("tea"), 1, 2, 0);
    grid->RemoveObject(2, 0);
    app.RunFrames(1);
    EXPECT_EQ(controller->Selected(), At(1, 0));
    EXPECT_EQ(deselected, 1);
}

TEST_F(BoardReferencesTest, AnObjectDestroyedBehindTheBoardsBackIsLetGo) {
    // The selection reads empty at once and is cleared, frame and all, on the next frame.
    Tap({0, 0});
    MergeFieldObject* tea = At(0, 0);
    grid->GetCell(0, 0)->Occupant = nullptr;
    engine::Node::Destroy(tea->node());
    EXPECT_EQ(controller->Selected(), nullptr);
    app.RunFrames(1);
    EXPECT_EQ(deselected, 1);
    EXPECT_FALSE(Frame()->activeSelf());

    // A drag whose item goes mid-air ends: the icon goes back to its pool and the cell it was
    // held for is free again.
    auto e = BeginDragAt({1, 0});
    ASSERT_TRUE(controller->IsDragging());
    ASSERT_EQ(FlyingIcons(), 1u);
    MergeFieldObject* cake = grid->GetCell(1, 0)->ReservedFor.get();
    ASSERT_NE(cake, nullptr);
    engine::Node::Destroy(cake->node());
    EXPECT_TRUE(grid->GetCell(1, 0)->IsFree()) << "nothing is coming back to it";
    app.RunFrames(1);
    EXPECT_FALSE(controller->IsDragging());
    EXPECT_EQ(FlyingIcons(), 0u);
    // The release that follows finds nothing to drop.
    MoveIconTo(e, grid->GetAnchoredPosition(2, 0));
    Drop(e);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"||"}));
}

}  // namespace
