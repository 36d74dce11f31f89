// The rectangle around what a tutorial step shows: interface elements, measured in another
// rectangle's own coordinates, and the backgrounds of board cells.
#include <vector>

#include "engine/ui/widgets.h"
#include "game/merge/board_fixture.h"
#include "game/tutorial/tutorial_bounds_helper.h"
#include "tutorial_layer_fixture.h"

namespace game::tutorial_test {
namespace {

void ExpectRect(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.x, want.x, 0.01f);
    EXPECT_NEAR(got.y, want.y, 0.01f);
    EXPECT_NEAR(got.w, want.w, 0.01f);
    EXPECT_NEAR(got.h, want.h, 0.01f);
}

TEST_F(TutorialLayerTest, TheBoundsEncloseEveryPresentElementInTheMasksOwnCoordinates) {
    RectTransform* shop = RowButton("Shop");
    RectTransform* map = RowButton("Map");
    const Rect s = shop->worldRect(), m = map->worldRect();
    const Rect both{s.x, s.y, m.Right() - s.x, m.Bottom() - s.y};
    // A mask that does not start at the canvas's corner: the answer is from its own corner.
    engine::Node* inset = engine::ui::CreateUINode("Inset", ui);
    RectTransform::Of(inset)->Stretch(100, 50, 0, 0);
    RectTransform* hidden = free;
    hidden->node()->SetActive(false);
    app.RunFrames(2);
    const RectTransform* mask = RectTransform::Of(layer->node());

    struct Case {
        const char* name;
        std::vector<RectTransform*> elements;
        const RectTransform* mask;
        Rect want;
    };
    const std::vector<Case> cases = {
        {"one", {shop}, mask, s},
        {"two", {map, shop}, mask, both},
        {"missing and inactive ones skipped", {nullptr, shop, hidden, map}, mask, both},
        {"in the inset's coordinates", {shop, map}, RectTransform::Of(inset),
         Rect{both.x - 100, both.y - 50, both.w, both.h}},
        {"none", {}, mask, Rect{0, 0, 0, 0}},
        {"none present", {nullptr, hidden}, mask, Rect{0, 0, 0, 0}},
        {"no mask", {shop}, nullptr, Rect{0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect(c.elements, c.mask), c.want);
    }
    // Destroyed this frame: the node is still there until the frame ends, but is no longer shown.
    engine::Node::Destroy(shop->node());
    ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect({shop, map}, mask), m);
}

class BoardBoundsTest : public merge_test::BoardTest {};

TEST_F(BoardBoundsTest, TheBoundsOfCellsEncloseTheirBackgroundsAndSkipCellsWithout) {
    Build(merge_test::Layout(4, 3));
    const RectTransform* mask = RectTransform::Of(canvas);
    auto cell = [&](GridPosition p) { return RectTransform::Of(grid->GetBackground(p)->node())->worldRect(); };
    const Rect a = cell({0, 0}), b = cell({2, 1});
    // (0, 0) is the bottom-left cell: (2, 1) is up and to the right of it.
    const Rect both{a.x, b.y, b.Right() - a.x, a.Bottom() - b.y};
    ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect(grid, {{0, 0}}, mask), a);
    ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect(grid, {{2, 1}, {0, 0}}, mask), both);
    // Off the board there is no background.
    ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect(grid, {{2, 1}, {9, 9}, {-1, 0}, {0, 0}}, mask), both);
    ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect(grid, {{9, 9}}, mask), Rect{0, 0, 0, 0});
    ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect(grid, {}, mask), Rect{0, 0, 0, 0});
    ExpectRect(TutorialBoundsHelper::ComputeEncapsulatingRect(nullptr, {{0, 0}}, mask), Rect{0, 0, 0, 0});
}

}  // namespace
}  // namespace game::tutorial_test
