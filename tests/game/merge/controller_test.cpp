// The merge controller under a player's finger: what merges, the magnet, displacement,
// returns, reveals, taps, "New Item!" and the idle hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "board_fixture.h"
#include "game/merge/ui/board_feedback.h"
#include "game/save/save_json.h"
#include "game/ui/floating_text_behavior.h"
#include "game/ui/floating_text_controller.h"

using namespace merge_test;

namespace {

class ControllerTest : public BoardTest {
protected:
    using BoardTest::BoardTest;
    // Empties the board and puts exactly these objects on it, with nothing selected.
    void Place(const std::vector<Placed>& placed) {
        controller->Deselect();
        for (int32_t y = 0; y < grid->Height; ++y)
            for (int32_t x = 0; x < grid->Width; ++x) grid->RemoveObject(x, y);
        for (const auto& p : placed) {
            if (p.cell.IsLocked()) grid->CreateLockedCell(p.x, p.y, p.cell.typeId, p.cell.grade);
            else
                grid->SpawnObject(controller->database.GetItem(p.cell.typeId), p.cell.grade, p.x, p.y, true,
                                  p.cell.IsHalfLocked());
        }
        controller->ResetIdle();
        app.RunFrames(1);
    }
    Vec2 ViewOf(GridPosition p) { return engine::ui::RectTransform::Of(At(p.x, p.y)->node())->anchoredPosition; }
    static GridPosition PositionOf(const game::MergeCell* c) { return c ? c->Position : GridPosition{-1, -1}; }
};

TEST_F(ControllerTest, TheMergeRuleWantsTheSameKindAndGradeBelowTheTop) {
    Build(Layout(4, 2, {{0, 0, Cell("tea", 1)},
                        {1, 0, Cell("tea", 1)},
                        {2, 0, Cell("tea", 2)},
                        {3, 0, Cell("cake", 1)},
                        {0, 1, Cell("tea", 3)},
                        {1, 1, Cell("tea", 3)},
                        {2, 1, HalfLocked("tea", 1)},
                        {3, 1, Fog("tea", 1)}}));
    struct Case {
        GridPosition source, target;
        bool merges;
        const char* what;
    } cases[] = {
        {{0, 0}, {1, 0}, true, "twins below the top grade"},
        {{0, 0}, {2, 1}, true, "a gray twin"},
        {{0, 0}, {2, 0}, false, "another grade"},
        {{0, 0}, {3, 0}, false, "another kind"},
        {{0, 1}, {1, 1}, false, "twins at the top grade"},
        {{0, 0}, {3, 1}, false, "a locked cell, whatever it hides"},
        {{0, 0}, {0, 0}, false, "itself"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller->CanMerge(At(c.source.x, c.source.y), At(c.target.x, c.target.y)), c.merges) << c.what;
    EXPECT_FALSE(controller->CanMerge(At(0, 0), nullptr));
}

TEST_F(ControllerTest, DraggingOntoATwinMergesIntoTheNextGradeAndSelectsIt) {
    Build(Layout(4, 4, {{0, 0, Cell("tea", 1)}, {2, 0, Cell("tea", 1)}}));
    std::vector<MergeFieldObject*> merged;
    game::MergeController::OnMerged.Subscribe([&](MergeFieldObject* o) { merged.push_back(o); });
    Drag({0, 0}, {2, 0});
    EXPECT_EQ(Describe(0, 0), "");
    EXPECT_EQ(Describe(2, 0), "tea 2");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0], At(2, 0));
    EXPECT_EQ(controller->Selected(), At(2, 0));
    EXPECT_FALSE(controller->IsDragging());
    EXPECT_TRUE(At(2, 0)->IsVisualVisible());
    EXPECT_TRUE(controller->IsGradeSeen("tea", 2));
    EXPECT_EQ(grid->iconLayer->GetComponentsInChildren<game::MergeFlyingIcon>().size(), 0u)
        << "the drag icon went back to its pool";
}

TEST_F(ControllerTest, TopGradeTwinsNeverMergeAndTheMagnetLeavesThemAlone) {
    Build(Layout(4, 4,
                 {{0, 0, Cell("tea", 3)}, {2, 0, Cell("tea", 3)}, {0, 3, Cell("tea", 1)}, {3, 3, Cell("tea", 1)}}));
    const Vec2 topTwin = grid->GetAnchoredPosition(2, 0);
    const Vec2 lowTwin = grid->GetAnchoredPosition(3, 3);

    auto e = BeginDragAt({0, 0});
    MoveIconTo(e, topTwin + Vec2{30, 0});
    EXPECT_EQ(ViewOf({2, 0}), topTwin) << "not pulled";
    Drop(e);
    EXPECT_EQ(Describe(2, 0), "tea 3");
    EXPECT_EQ(Describe(2, 1), "tea 3") << "the twin made room upwards";
    EXPECT_EQ(Describe(0, 0), "");

    // The same drag with a mergeable pair: the twin is pulled towards the icon.
    e = BeginDragAt({0, 3});
    MoveIconTo(e, lowTwin + Vec2{-40, 0});
    EXPECT_LT(ViewOf({3, 3}).x, lowTwin.x);
    EXPECT_EQ(ViewOf({3, 3}).y, lowTwin.y);
    Drop(e);
    EXPECT_EQ(Describe(3, 3), "tea 2");
}

TEST_F(ControllerTest, AGrayTwinTakesAMatchingDropAndSendsAnythingElseBack) {
    struct Case {
        const char* dropped;
        std::vector<std::string> after;  // source row (y = 1) then target row (y = 0), cells 0 and 1
    } cases[] = {
        {"tea", {"|", "|tea 2"}},
        {"cake", {"cake 1|", "|tea 1 (gray)"}},
    };
    Build(Layout(2, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped);
        Place({{0, 1, Cell(c.dropped, 1)}, {1, 0, HalfLocked("tea", 1)}});
        Drag({0, 1}, {1, 0});
        EXPECT_EQ(Rows(), c.after);
        EXPECT_TRUE(At(0, 1) == nullptr || At(0, 1)->IsVisualVisible()) << "a returned item shows again";
    }
}

// On the reference screen and on one of half its size, where a pixel of finger movement is two
// board units.
class MagnetTest : public ControllerTest, public ::testing::WithParamInterface<int> {
protected:
    MagnetTest() : ControllerTest({.width = GetParam(), .height = GetParam() * 16 / 9}) {}
};

TEST_P(MagnetTest, WithinTheMergeThresholdTheMagnetTargetWinsOverTheCellUnderThePointer) {
    // The pointer is dragYOffset below the icon: an icon 50 units below the twin at (2, 2) has the
    // pointer 90 units below its centre, over the cell (2, 1).
    struct Case {
        float below;
        std::vector<std::string> after;  // rows y = 2, 1, 0
    } cases[] = {
        {50.0f, {"||tea 2|", "|cake 3|cake 1|", "||cake 2|"}},
        {50.1f, {"||tea 1|", "|cake 3|tea 1|cake 1", "||cake 2|"}},  // the cake made room to the right
    };
    Build(Layout(4, 3));
    ASSERT_FLOAT_EQ(engine::ui::UISystem::ScaleOf(grid->node()), static_cast<float>(GetParam()) / 1080);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below);
        Place({{0, 0, Cell("tea", 1)}, {2, 2, Cell("tea", 1)}, {2, 1, Cell("cake", 1)}, {2, 0, Cell("cake", 2)},
               {1, 1, Cell("cake", 3)}});
        auto e = BeginDragAt({0, 0});
        MoveIconTo(e, grid->GetAnchoredPosition(2, 2) + Vec2{0, c.below});
        auto* under = Drop(e);
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->Position(), (GridPosition{2, 1}));
        EXPECT_EQ(Rows(), c.after);
    }
}

TEST_P(MagnetTest, TheDragIconStartsAboveItsCellAndFollowsTheFinger) {
    Build(Layout(4, 3, {{0, 0, Cell("tea", 1)}}));
    MergeFieldObject* tea = At(0, 0);
    auto e = BeginDragAt({0, 0});
    EXPECT_EQ(At(0, 0), nullptr) << "lifted off the board";
    EXPECT_FALSE(tea->IsVisualVisible());
    auto icons = grid->iconLayer->GetComponentsInChildren<game::MergeFlyingIcon>();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0]->icon->emoji, "🍵");
    auto* icon = engine::ui::RectTransform::Of(icons[0]->node());
    EXPECT_EQ(icon->localScale, (Vec2{controller->dragScale, controller->dragScale}));
    const float scale = engine::ui::UISystem::ScaleOf(grid->node());
    engine::ui::UISystem::Layout();
    EXPECT_EQ(icon->worldRect().Center(), (Pixel({0, 0}) / scale + Vec2{0, -controller->dragYOffset}));

    MoveIconTo(e, grid->GetAnchoredPosition(2, 1));
    engine::ui::UISystem::Layout();
    EXPECT_EQ(icon->worldRect().Center(), Pixel({2, 1}) / scale);
    Drop(e);
    EXPECT_EQ(At(2, 1), tea);
    EXPECT_TRUE(tea->IsVisualVisible());
}

INSTANTIATE_TEST_SUITE_P(Screens, MagnetTest, ::testing::Values(1080, 540));

// A second press while a drag is still going (a second finger): the event system drops the first
// drag without a release, so the first item goes home before anything else happens.
TEST_F(ControllerTest, ASecondPressDuringADragSendsTheFirstItemHomeFirst) {
    using K = engine::ui::InputEvent::Kind;
    struct Case {
        const char* what;
        bool secondOnTheBoard;
        std::vector<std::string> after;  // rows y = 1, 0
    } cases[] = {
        {"the second finger drags another item", true, {"|||", "tea 1||cake 1|cake 2"}},
        {"the second finger presses beside the board", false, {"|||", "tea 1||cake 1|"}},
    };
    StartSaveController();
    Build(Layout(4, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place({{0, 0, Cell("tea", 1)}, {2, 0, Cell("cake", 1)}});
        if (c.secondOnTheBoard) grid->SpawnObject(controller->database.GetItem("cake"), 2, 3, 1);
        controller->SyncSaveData();
        MergeFieldObject* tea = At(0, 0);
        Push(K::PointerDown, Pixel({0, 0}));
        Push(K::PointerMove, Pixel({0, 0}) + Vec2{0, -30});
        Push(K::PointerMove, Pixel({1, 1}));
        ASSERT_TRUE(controller->IsDragging());
        const Vec2 second = c.secondOnTheBoard ? Pixel({3, 1}) : Vec2{4, 4};
        Push(K::PointerDown, second);
        Push(K::PointerMove, second + Vec2{0, 30});
        Push(K::PointerMove, c.secondOnTheBoard ? Pixel({3, 0}) : Vec2{4, 60});
        Push(K::PointerUp, c.secondOnTheBoard ? Pixel({3, 0}) : Vec2{4, 60});
        app.RunSeconds(0.3);
        EXPECT_FALSE(controller->IsDragging());
        EXPECT_EQ(At(0, 0), tea) << "back on its cell";
        EXPECT_TRUE(tea->IsVisualVisible());
        EXPECT_EQ(Rows(), c.after);
        game::MergeSave now;
        controller->CollectSaveData(now);
        EXPECT_EQ(game::SaveJson::ToJson(*SavedBoard()), game::SaveJson::ToJson(now)) << "and in the save";
        EXPECT_EQ(grid->iconLayer->GetComponentsInChildren<game::MergeFlyingIcon>().size(), 0u);
    }
}

// While an item is in the air its cell waits for it: nothing else is offered that cell, a save
// taken meanwhile still has the item there, and the item comes back to it.
TEST_F(ControllerTest, WhileAnItemIsDraggedItsCellIsHeldForIt) {
    Build(Layout(2, 2, {{0, 0, Cell("tea", 1)}, {1, 0, Cell("cake", 1)}, {1, 1, Cell("cake", 2)}}));
    MergeFieldObject* tea = At(0, 0);
    auto e = BeginDragAt({0, 0});
    EXPECT_EQ(At(0, 0), nullptr) << "lifted off the board";
    EXPECT_FALSE(grid->GetCell(0, 0)->IsFree());
    EXPECT_EQ(PositionOf(grid->FindNearestEmpty(0, 0)), (GridPosition{0, 1}));
    EXPECT_EQ(PositionOf(grid->FindAnyEmpty()), (GridPosition{0, 1}));
    game::MergeSave midDrag;
    controller->CollectSaveData(midDrag);
    EXPECT_EQ(midDrag.Cells[0].TypeId, "tea");
    // The last free cell is filled while the tea is in the air: there is no free cell left.
    grid->SpawnObject(controller->database.GetItem("tea"), 3, 0, 1);
    EXPECT_EQ(grid->FindNearestEmpty(1, 1), nullptr);
    e.position = {4, 4};  // let go beside the board
    Drop(e);
    EXPECT_EQ(At(0, 0), tea);
    EXPECT_FALSE(grid->GetCell(0, 0)->IsReserved());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"tea 3|cake 2", "tea 1|cake 1"}));

    // Should something be put on the held cell all the same, the return does not push it off:
    // the item goes to the nearest free cell.
    grid->RemoveObject(0, 1);
    e = BeginDragAt({0, 0});
    MergeFieldObject* newcomer = grid->SpawnObject(controller->database.GetItem("cake"), 3, 0, 0);
    e.position = {4, 4};
    Drop(e);
    EXPECT_EQ(At(0, 0), newcomer);
    EXPECT_EQ(At(0, 1), tea);
    EXPECT_TRUE(tea->IsVisualVisible());
}

// Grades that share a picture are told apart by their badge, so the icons that stand in for an
// item in the air carry it too.
TEST_F(ControllerTest, DraggedAndDisplacedIconsKeepTheGradeBadge) {
    Build(Layout(3, 2, {{0, 0, Cell("tea", 2)}, {2, 0, Cell("cake", 1)}}));
    MergeFieldObject* tea = At(0, 0);
    ASSERT_TRUE(tea->gradeBadge->node()->activeSelf());
    auto flyingBadge = [&]() -> std::string {
        auto icons = grid->iconLayer->GetComponentsInChildren<game::MergeFlyingIcon>();
        if (icons.size() != 1) return "<" + std::to_string(icons.size()) + " icons>";
        return icons[0]->badge->node()->activeSelf() ? icons[0]->badge->text : "<no badge>";
    };

    auto e = BeginDragAt({0, 0});
    EXPECT_FALSE(tea->gradeBadge->node()->activeSelf()) << "the item itself is hidden while it flies";
    EXPECT_EQ(flyingBadge(), "✨");
    MoveIconTo(e, grid->GetAnchoredPosition(1, 0));
    Drop(e);
    ASSERT_EQ(At(1, 0), tea);
    EXPECT_TRUE(tea->gradeBadge->node()->activeSelf());

    // The cake has no badge (the pooled icon forgets the tea's); dropped on the tea, it sends the
    // tea to a free neighbour, and the tea's icon shows its badge on the way.
    e = BeginDragAt({2, 0});
    EXPECT_EQ(flyingBadge(), "<no badge>");
    MoveIconTo(e, grid->GetAnchoredPosition(1, 0) + Vec2{0, 60});
    e.hit = engine::ui::UISystem::Raycast(Pixel({1, 0}), nullptr);
    e.position = Pixel({1, 0});
    controller->EndDrag(e);
    EXPECT_EQ(At(1, 0)->TypeId, "cake");
    EXPECT_EQ(flyingBadge(), "✨") << "the displaced tea in the air";
    app.RunSeconds(0.3);
    EXPECT_TRUE(tea->gradeBadge->node()->activeSelf());
    EXPECT_EQ(flyingBadge(), "<0 icons>");
}

TEST_F(ControllerTest, ADropOnAnActiveItemDisplacesItToTheFirstFreeNeighbourOrReturns) {
    Build(Layout(4, 4));
    auto fill = [&](std::vector<GridPosition> free) {
        std::vector<Placed> placed{{3, 3, Cell("tea", 1)}, {1, 1, Cell("cake", 1)}};
        for (int32_t x = 0; x <= 2; ++x)
            for (int32_t y = 0; y <= 2; ++y) {
                GridPosition p{x, y};
                if (p == GridPosition{1, 1} || std::find(free.begin(), free.end(), p) != free.end()) continue;
                placed.push_back({x, y, Cell("cake", 2)});
            }
        Place(placed);
    };

    fill({});
    MergeFieldObject* occupant = At(1, 1);
    Drag({3, 3}, {1, 1});
    EXPECT_EQ(At(1, 1), occupant) << "eight full neighbours: nowhere to go";
    EXPECT_EQ(Describe(3, 3), "tea 1");
    EXPECT_TRUE(At(3, 3)->IsVisualVisible());

    fill({{2, 0}, {0, 2}});  // (x+1, y-1) and (x-1, y+1)
    occupant = At(1, 1);
    Drag({3, 3}, {1, 1});
    EXPECT_EQ(Describe(1, 1), "tea 1");
    EXPECT_EQ(At(0, 2), occupant);
    EXPECT_EQ(Describe(2, 0), "");
    EXPECT_EQ(Describe(3, 3), "");
    EXPECT_TRUE(occupant->IsVisualVisible()) << "shown once its flight landed";
    EXPECT_EQ(ViewOf({0, 2}), grid->GetAnchoredPosition(0, 2));
    EXPECT_EQ(grid->iconLayer->GetComponentsInChildren<game::MergeFlyingIcon>().size(), 0u);
}

TEST_F(ControllerTest, ADropOffTheBoardOrOnALockedCellReturnsAndADropOnItsOwnCellStays) {
    Build(Layout(3, 3, {{0, 0, Cell("tea", 1)}, {2, 2, Fog("tea", 1)}}));
    MergeFieldObject* tea = At(0, 0);
    DragToPixel({0, 0}, {8, 8});
    EXPECT_EQ(At(0, 0), tea);
    EXPECT_TRUE(tea->IsVisualVisible());
    EXPECT_EQ(ViewOf({0, 0}), grid->GetAnchoredPosition(0, 0));

    Drag({0, 0}, {2, 2});
    EXPECT_EQ(At(0, 0), tea);
    EXPECT_EQ(Describe(2, 2), "locked");

    Drag({0, 0}, {0, 0});
    EXPECT_EQ(At(0, 0), tea);
    EXPECT_TRUE(tea->IsVisualVisible());

    Drag({0, 0}, {1, 1});
    EXPECT_EQ(At(1, 1), tea);
    EXPECT_EQ(ViewOf({1, 1}), grid->GetAnchoredPosition(1, 1));
}

TEST_F(ControllerTest, AMergeOpensTheOrthogonallyNeighbouringLockedCellsOnly) {
    // The merge lands on (1, 1); the dragged tea comes from (3, 3).
    Build(Layout(4, 4, {{1, 1, Cell("tea", 1)},
                        {3, 3, Cell("tea", 1)},
                        {1, 2, Fog("cake", 2)},   // up
                        {0, 1, Fog()},            // left, hides nothing
                        {2, 1, Fog("bolt", 1)},   // right
                        {1, 0, Fog("ghost", 1)},  // down, hides an item the catalogue lacks
                        {2, 2, Fog("tea", 2)},    // diagonal
                        {3, 2, Fog("mill", 1)}}));  // next to the source
    Drag({3, 3}, {1, 1});
    EXPECT_EQ(Rows(), (std::vector<std::string>{"|||", "|cake 2 (gray)|locked|mill 1 (gray)", "|tea 2|bolt 1 (gray)|",
                                                "|||"}))
        << "rows from the top";
    EXPECT_FALSE(At(1, 2)->CanDrag());
    for (const char* key : {"cake_2", "bolt_1", "mill_1", "tea_2"})
        EXPECT_TRUE(controller->SeenKeys().count(key)) << key;
}

TEST_F(ControllerTest, ASecondTapUsesOnlyWhatActivatesOnTap) {
    Build(Layout(3, 1, {{0, 0, Cell("tea", 1)}, {1, 0, Cell("bolt", 1)}}));
    int selected = 0, deselected = 0;
    game::MergeController::OnObjectSelected.Subscribe([&](MergeFieldObject*) { ++selected; });
    game::MergeController::OnObjectDeselected.Subscribe([&] { ++deselected; });

    Tap({0, 0});
    Tap({0, 0});
    EXPECT_EQ(controller->Selected(), At(0, 0));
    EXPECT_EQ(Describe(0, 0), "tea 1") << "a plain item has nothing to do on a second tap";
    Tap({1, 0});
    EXPECT_EQ(controller->Selected(), At(1, 0));
    EXPECT_EQ(Describe(1, 0), "bolt 1") << "the first tap only selects";
    EXPECT_EQ(selected, 2);
    Tap({1, 0});
    EXPECT_EQ(Describe(1, 0), "") << "the second one collects the energy";

    Tap({0, 0});
    Tap({2, 0});
    EXPECT_EQ(controller->Selected(), nullptr) << "a tap on an empty cell clears the selection";
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(deselected, 2);
}

TEST_F(ControllerTest, GrayItemsAndALockedDragOnlySelect) {
    Build(Layout(3, 1, {{0, 0, HalfLocked("tea", 1)}, {1, 0, Cell("tea", 1)}, {2, 0, Cell("statue", 1)}}));
    Drag({0, 0}, {2, 0});
    EXPECT_EQ(Describe(0, 0), "tea 1 (gray)");
    EXPECT_EQ(controller->Selected(), At(0, 0));

    Drag({2, 0}, {0, 0});
    EXPECT_EQ(Describe(2, 0), "statue 1") << "a locked item stays where it is";
    EXPECT_EQ(controller->Selected(), At(2, 0));

    game::MergeController::SetDragLocked(true);
    Drag({1, 0}, {0, 0});
    EXPECT_EQ(Describe(0, 0), "tea 1 (gray)");
    EXPECT_EQ(Describe(1, 0), "tea 1");
    Tap({1, 0});
    EXPECT_EQ(controller->Selected(), At(1, 0)) << "taps still select";
}

class NewItemTest : public ControllerTest {
protected:
    NewItemTest() {
        engine::ui::UISystem::SetTextMeasurer(
            [](std::string_view s, const engine::render::TextStyle&, float) { return Vec2{s.size() * 20.0f, 60}; });
        texts = engine::Node::Create("[Floating Texts]")->AddComponent<game::FloatingTextController>();
        std::string error;
        const auto config = std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" / "floating_texts.json";
        EXPECT_TRUE(texts->LoadConfig(config, &error)) << error;
        texts->Init();
        // The board raises "new item"; the scene's feedback view shows it.
        texts->node()->AddComponent<game::BoardFeedback>();
    }
    ~NewItemTest() override { engine::ui::UISystem::SetTextMeasurer(nullptr); }
    int Shown() {
        int n = 0;
        for (auto* b : texts->FindCase("new_item")->Instances()) n += !b->InPool();
        return n;
    }
    game::FloatingTextController* texts = nullptr;
};

TEST_F(NewItemTest, NewItemShowsOncePerGradePerRun) {
    // A tea 2 on the board at the start does not count as seen.
    Build(Layout(4, 2, {{0, 0, Cell("tea", 1)}, {1, 0, Cell("tea", 1)}, {2, 0, Cell("tea", 1)}, {3, 0, Cell("tea", 1)},
                        {3, 1, Cell("tea", 2)}, {0, 1, Cell("cake", 1)}, {1, 1, Cell("cake", 1)}}));
    EXPECT_TRUE(controller->SeenKeys().empty());
    Drag({0, 0}, {1, 0});
    EXPECT_EQ(Shown(), 1);
    app.RunSeconds(2.5);
    ASSERT_EQ(Shown(), 0) << "the text has played out";

    Drag({2, 0}, {3, 0});
    EXPECT_EQ(Shown(), 0) << "tea 2 was seen already in this run";
    Drag({1, 0}, {3, 0});
    EXPECT_EQ(Describe(3, 0), "tea 3");
    EXPECT_EQ(Shown(), 1);
    // One "New Item!" at a time: a new grade met while it plays gets none, but counts as seen.
    Drag({0, 1}, {1, 1});
    EXPECT_EQ(Describe(1, 1), "cake 2");
    EXPECT_EQ(Shown(), 1);
    EXPECT_EQ(controller->SeenKeys(), (std::set<std::string>{"tea_2", "tea_3", "cake_2"}));
}

TEST_F(ControllerTest, WithoutAMergeablePairTheHintNeverShows) {
    Build(Layout(4, 4));
    const std::vector<std::vector<Placed>> boards = {
        {},
        {{0, 0, Cell("tea", 3)}, {1, 0, Cell("tea", 3)}},
        {{0, 0, Cell("tea", 1)}, {1, 0, HalfLocked("tea", 1)}},
        {{0, 0, Cell("tea", 1)}, {1, 0, Cell("tea", 2)}, {2, 0, Cell("cake", 1)}, {3, 0, Fog("tea", 1)}},
    };
    for (size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(i);
        Place(boards[i]);
        app.RunSeconds(30);
        EXPECT_FALSE(controller->HintShowing());
        EXPECT_GE(controller->IdleTime(), 29.9f);
    }
}

TEST_F(ControllerTest, AnIdleBoardHintsItsFirstPairInColumnOrder) {
    Build(Layout(4, 4));
    Place({{0, 0, Cell("tea", 1)}, {3, 0, Cell("tea", 1)}, {1, 1, Cell("cake", 2)}, {1, 2, Cell("cake", 2)}});
    MergeFieldObject* cakeA = At(1, 1);
    MergeFieldObject* cakeB = At(1, 2);
    app.RunSeconds(6.9);
    EXPECT_FALSE(controller->HintShowing());
    app.RunSeconds(0.2);
    ASSERT_TRUE(controller->HintShowing());
    // Columns first: both cakes stand in column 1, before the second tea in column 3 (rows
    // first would meet the teas of row 0 first).
    EXPECT_EQ(controller->HintPair(), std::make_pair(cakeA, cakeB));
    app.RunSeconds(0.2);
    EXPECT_GT(cakeA->rect()->localScale.x, 1.0f) << "the pair bounces";
    EXPECT_EQ(cakeA->rect()->localScale, cakeB->rect()->localScale);
    EXPECT_EQ(At(0, 0)->rect()->localScale, (Vec2{1, 1}));

    controller->Select(At(0, 0));
    EXPECT_FALSE(controller->HintShowing()) << "a selection hides the hint";
    EXPECT_EQ(cakeA->rect()->localScale, (Vec2{1, 1}));
    EXPECT_GE(controller->IdleTime(), 7.0f) << "but keeps the idle time";
    app.RunFrames(1);
    EXPECT_TRUE(controller->HintShowing()) << "so an idle board hints again at once";

    // While an item is being dragged the idle time stands still.
    auto e = BeginDragAt({1, 1});
    const float idle = controller->IdleTime();
    app.RunSeconds(10);
    EXPECT_EQ(controller->IdleTime(), idle);
    EXPECT_FALSE(controller->HintShowing());
    MoveIconTo(e, grid->GetAnchoredPosition(1, 2));
    Drop(e);
    EXPECT_EQ(Describe(1, 2), "cake 3");
    EXPECT_FALSE(controller->HintShowing());
    EXPECT_LT(controller->IdleTime(), 1.0f) << "a merge starts the wait again";
    app.RunSeconds(7);
    ASSERT_TRUE(controller->HintShowing());
    EXPECT_EQ(controller->HintPair(), std::make_pair(At(0, 0), At(3, 0)));
}

}  // namespace
