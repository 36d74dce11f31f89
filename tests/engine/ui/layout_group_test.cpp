/*
 * Lays out rows, columns, grids and measured text in a headless app and compares the resulting
 * world rectangles with figures worked out by hand. Each test builds nodes under the fixture's
 * canvas, sets the group, fitter and layout-element values, then runs a frame, and the rectangles
 * are read after that frame. Positions count from the canvas's top-left with y growing downwards,
 * and children are given sizes that differ from the expected ones wherever the group is meant to
 * resize them. The text test takes its expected sizes from the renderer's own measurement, so it
 * does not depend on a particular font.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/ui/content_size_fitter.h"
#include "engine/ui/grid_layout_group.h"
#include "engine/ui/horizontal_layout_group.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/vertical_layout_group.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using namespace engine::ui;

class LayoutTest : public ui_test::UiTest {};

// The size goes into sizeDelta, which a group leaves alone on an axis it does not control. That
// makes it the child's "own size", as opposed to what its LayoutElement asks for.
RectTransform* Box(Node* parent, std::string name, Vec2 size) {
    Node* n = CreateUINode(std::move(name), parent);
    auto* rt = RectTransform::Of(n);
    rt->sizeDelta = size;
    return rt;
}

LayoutElement* Element(RectTransform* rt) { return rt->node()->AddComponent<LayoutElement>(); }

// The tolerance of 0.01 leaves room for float rounding in sums such as 30 + 1200/23 + 10. The
// label tells which child of the current case missed.
void ExpectRect(const Rect& got, const Rect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 0.01f) << what;
    EXPECT_NEAR(got.y, want.y, 0.01f) << what;
    EXPECT_NEAR(got.w, want.w, 0.01f) << what;
    EXPECT_NEAR(got.h, want.h, 0.01f) << what;
}

// One group setup with the rectangles wanted for the children A, B and C, in canvas units. The
// rows are filled by position, so a new field has to be added at the same place in each of them.
struct GroupCase {
    const char* name;
    bool vertical;
    float groupHeight;
    ChildAlignment align;
    bool controlW, controlH, expandW, expandH;
    Rect a, b, c;
};

// A 400-wide group at the canvas's top-left with padding 10/20 (left/right) and 30/40
// (top/bottom), spacing 10, and three children whose own sizes differ from what their layout
// elements ask for, so every case shows which one the group used.
TEST_F(LayoutTest, RowsAndColumnsFollowAlignmentControlExpandAndPadding) {
    // Inside the padding there are 370 by 530 units when the group is 600 high. Preferred heights
    // 80, 120 and 90 plus two gaps of 10 make 310 and leave 220. Without expansion B, the only
    // flexible child, gets it all: 120 + 220 = 340. With expansion A and C count as flexible 1
    // beside B's 2, so a share is 220 / 4 = 55 and the heights become 135, 230 and 145. Middle
    // alignment halves the spare room instead: own heights and gaps make 320, so the column starts
    // at 30 + 210 / 2 = 135.
    const GroupCase cases[] = {
        {"column, own sizes, upper left", true, 600, ChildAlignment::UpperLeft, false, false, false, false,
         {10, 30, 100, 50}, {10, 90, 200, 100}, {10, 200, 50, 150}},
        {"column, widths fill", true, 600, ChildAlignment::UpperLeft, true, false, true, false,
         {10, 30, 370, 50}, {10, 90, 370, 100}, {10, 200, 370, 150}},
        {"column, preferred heights, the flexible one takes the rest", true, 600, ChildAlignment::UpperLeft, false,
         true, false, false, {10, 30, 100, 80}, {10, 120, 200, 340}, {10, 470, 50, 90}},
        {"column, own sizes, middle centre", true, 600, ChildAlignment::MiddleCenter, false, false, false, false,
         {145, 135, 100, 50}, {95, 195, 200, 100}, {170, 305, 50, 150}},
        {"column, expanded heights, lower right", true, 600, ChildAlignment::LowerRight, false, true, false, true,
         {280, 30, 100, 135}, {180, 175, 200, 230}, {330, 415, 50, 145}},
        // 230 inner height against 310 preferred and 80 minimum: everyone gets 15/23 of the way
        // from min to preferred.
        {"column, short of room", true, 300, ChildAlignment::UpperLeft, false, true, false, false,
         {10, 30, 100, 1200.0f / 23}, {10, 30 + 1200.0f / 23 + 10, 200, 60 + 900.0f / 23},
         {10, 30 + 1200.0f / 23 + 10 + 60 + 900.0f / 23 + 10, 50, 1350.0f / 23}},
        {"row, own sizes, upper left", false, 600, ChildAlignment::UpperLeft, false, false, false, false,
         {10, 30, 100, 50}, {120, 30, 200, 100}, {330, 30, 50, 150}},
        {"row, preferred widths, middle right", false, 600, ChildAlignment::MiddleRight, true, false, false, false,
         {20, 270, 120, 50}, {150, 245, 160, 100}, {320, 220, 60, 150}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Node* g = CreateUINode("Group", canvas);
        RectTransform::Of(g)->Anchor({0, 0}, {0, 0}, {400, tc.groupHeight});
        // Rows and columns share this base type, so the settings below are written once for both.
        HorizontalOrVerticalLayoutGroup* group = nullptr;
        if (tc.vertical) group = g->AddComponent<VerticalLayoutGroup>();
        else group = g->AddComponent<HorizontalLayoutGroup>();
        group->padding = {10, 20, 30, 40};
        group->spacing = 10;
        group->childAlignment = tc.align;
        group->childControlWidth = tc.controlW;
        group->childControlHeight = tc.controlH;
        group->childForceExpandWidth = tc.expandW;
        group->childForceExpandHeight = tc.expandH;

        // A has no minimum, so it can shrink towards zero when room is short. Its preferred 120 by
        // 80 counts only on an axis the group controls; otherwise 100 by 50 stands.
        auto* a = Box(g, "A", {100, 50});
        auto* ea = Element(a);
        ea->preferredWidth = 120;
        ea->preferredHeight = 80;
        auto* b = Box(g, "B", {200, 100});
        auto* eb = Element(b);
        // B alone has a minimum and a flexible height. The minimum of 60 and the two gaps of 10
        // are the 80 that the short-of-room case starts from.
        eb->minHeight = 60;
        eb->preferredWidth = 160;
        eb->preferredHeight = 120;
        eb->flexibleHeight = 2;
        // Neither an inactive child nor one that opts out takes a place.
        Box(g, "Hidden", {500, 500})->node()->SetActive(false);
        // Loose sits between B and C in child order, so if the group counted it, C would be pushed
        // along by its size and one more gap.
        auto* loose = Box(g, "Loose", {30, 30});
        loose->anchoredPosition = {7, 9};
        Element(loose)->ignoreLayout = true;
        auto* c = Box(g, "C", {50, 150});
        auto* ec = Element(c);
        ec->preferredWidth = 60;
        ec->preferredHeight = 90;

        Frames();
        ExpectRect(a->worldRect(), tc.a, "A");
        ExpectRect(b->worldRect(), tc.b, "B");
        ExpectRect(c->worldRect(), tc.c, "C");
        // The ignored child keeps its place relative to the group's centre: half the group's size,
        // less half its own 30, plus its offset of 7 and 9. In a 600-high group that is (192,
        // 294).
        ExpectRect(loose->worldRect(), {200 - 15 + 7, tc.groupHeight / 2 - 15 + 9, 30, 30}, "ignored child");
        // The cases share one canvas, so the group is removed and a frame run before the next one
        // is built.
        Node::Destroy(g);
        Frames();
    }
}

TEST_F(LayoutTest, GridWrapsAtTheColumnCountAndAFitterTakesItsSize) {
    Node* g = CreateUINode("Grid", canvas);
    RectTransform::Of(g)->Anchor({0, 0}, {0, 0}, {1000, 1000});
    auto* grid = g->AddComponent<GridLayoutGroup>();
    grid->cellSize = {100, 50};
    grid->spacing = {10, 5};
    // Left 20, right 0, top 10, bottom 0. The uneven values would show a mix-up between the sides.
    grid->padding = {20, 0, 10, 0};
    grid->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    grid->constraintCount = 3;
    auto* fit = g->AddComponent<ContentSizeFitter>();
    fit->horizontalFit = fit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    std::vector<RectTransform*> cells;
    // The cells start at 1 by 1, so a cell measuring 100 by 50 got that size from the grid. Seven
    // cells at three a row make two full rows and a third with one cell.
    for (int i = 0; i < 7; ++i) cells.push_back(Box(g, "Cell" + std::to_string(i), {1, 1}));
    Frames();
    for (int i = 0; i < 7; ++i)
        ExpectRect(cells[i]->worldRect(), {20.0f + (i % 3) * 110, 10.0f + (i / 3) * 55, 100, 50},
                   "cell " + std::to_string(i));
    // The fitter replaces the 1000 by 1000 box with padding, cells and gaps: 340 wide and 170
    // high. The last row counts at full height though it holds one cell.
    ExpectRect(RectTransform::Of(g)->worldRect(), {0, 0, 20 + 3 * 100 + 2 * 10, 10 + 3 * 50 + 2 * 5}, "grid");

    // Without a fixed count the columns are as many as fit the width.
    g->GetComponent<ContentSizeFitter>()->SetEnabled(false);
    grid->constraint = GridLayoutGroup::Constraint::Flexible;
    // Of the 250, 230 are left after the padding. Two cells and a gap take 210 and three would
    // take 320, so there are two columns and the cell at index 2 opens the second row, at y = 10 +
    // 55.
    RectTransform::Of(g)->sizeDelta = {250, 1000};
    Frames();
    ExpectRect(cells[2]->worldRect(), {20, 65, 100, 50}, "third cell on the second row");
}

TEST_F(LayoutTest, FittersAndControllingGroupsSizeToMeasuredText) {
    // The style used for measuring must keep the same size of 48 as the labels, or the expected
    // sizes would be for other text.
    render::Renderer& r = *app_.app().renderer();
    render::TextStyle style;
    style.size = 48;

    Text* label = CreateText("Label", canvas, "Merge three to upgrade", 48);
    // The 10 by 10 box is far too small for the text, so the size checked later can only come from
    // the fitter.
    RectTransform::Of(label->node())->Anchor({0, 0}, {0, 0}, {10, 10});
    auto* fit = label->node()->AddComponent<ContentSizeFitter>();
    fit->horizontalFit = fit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;

    // A wrapped paragraph keeps its width and grows downwards.
    std::string longText = "A long description of the building that wraps over several lines of the box";
    Text* para = CreateText("Para", canvas, longText, 48);
    RectTransform::Of(para->node())->Anchor({0, 0}, {0, 400}, {300, 10});
    auto* pfit = para->node()->AddComponent<ContentSizeFitter>();
    pfit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;

    // A column that sets its rows' heights from their text, padded, and fits itself around them.
    Node* col = CreateUINode("Column", canvas);
    RectTransform::Of(col)->Anchor({0, 0}, {500, 0}, {400, 10});
    auto* v = col->AddComponent<VerticalLayoutGroup>();
    v->padding = {5, 5, 12, 8};
    v->spacing = 6;
    v->childControlWidth = v->childControlHeight = true;
    // The rows fill the column's inner width, 400 - 5 - 5 = 390, and the long row's height has to
    // be the one measured at that width.
    v->childForceExpandWidth = true;
    auto* cfit = col->AddComponent<ContentSizeFitter>();
    cfit->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    Text* row1 = CreateText("Row1", col, "Coins", 48);
    Text* row2 = CreateText("Row2", col, longText, 48);

    // One frame has to be enough for the row widths, the wrapped heights that follow from them and
    // the column that closes around both.
    Frames();
    Vec2 one = r.MeasureText("Merge three to upgrade", style);
    // Stops the test if the text measures next to nothing, since comparing sizes near zero would
    // prove little.
    ASSERT_GT(one.x, 100);
    Rect lr = RectTransform::Of(label->node())->worldRect();
    EXPECT_NEAR(lr.w, one.x, 0.5f);
    EXPECT_NEAR(lr.h, one.y, 0.5f);

    Vec2 wrapped = r.MeasureText(longText, style, 300);
    // Makes sure that the paragraph really takes more than two lines at 300, so the height check
    // below covers wrapping.
    EXPECT_GT(wrapped.y, 2 * one.y);
    Rect pr = RectTransform::Of(para->node())->worldRect();
    EXPECT_FLOAT_EQ(pr.w, 300);
    EXPECT_NEAR(pr.h, wrapped.y, 0.5f);

    Rect r1 = RectTransform::Of(row1->node())->worldRect();
    Rect r2 = RectTransform::Of(row2->node())->worldRect();
    EXPECT_NEAR(r1.h, r.MeasureText("Coins", style).y, 0.5f);
    EXPECT_FLOAT_EQ(r2.w, 390);
    EXPECT_NEAR(r2.h, r.MeasureText(longText, style, 390).y, 0.5f);
    EXPECT_NEAR(r2.y, r1.Bottom() + 6, 0.01f);
    // Top padding, first row, gap, second row and bottom padding add up to the column's height, in
    // place of the 10 it started with.
    EXPECT_NEAR(RectTransform::Of(col)->worldRect().h, 12 + r1.h + 6 + r2.h + 8, 0.01f);
}

}  // namespace
