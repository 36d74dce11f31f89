#include <gtest/gtest.h>

#include "engine/ui/safe_area.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using namespace engine::ui;
using ui_test::Palette;

struct SafeCase {
    const char* name;
    int width, height;  // screen pixels
    bool bottom;        // whether the home-bar edge is kept clear too
    Rect want;          // canvas units
};

// A notch of 88 pixels and a home bar of 34, on the reference screen and on one half its size
// (where a canvas unit is two pixels, so the same insets take twice the units).
TEST(SafeAreaTest, InsetsItsNodeByTheSafeAreaInCanvasUnits) {
    const SafeCase cases[] = {
        {"reference screen", 1080, 1920, true, {0, 88, 1080, 1920 - 88 - 34}},
        {"half-size screen", 540, 960, true, {0, 176, 1080, 1920 - 176 - 68}},
        {"top edge only", 1080, 1920, false, {0, 88, 1080, 1920 - 88}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        test_support::HeadlessApp app(ui_test::Portrait(tc.width, tc.height));
        app.LoadEmptyScene();
        Node* canvas = CreateCanvas("Canvas", 0);
        Node* page = CreateUINode("Page", canvas);
        page->AddComponent<SafeArea>()->bottom = tc.bottom;
        Node* header = CreatePanel("Header", page, Palette::Panel);
        RectTransform::Of(header)->Anchor({0.5f, 0}, {0, 0}, {400, 100});
        UISystem::SetSafeArea({0, 88, 0, 34});
        app.RunFrames(1);
        Rect r = RectTransform::Of(page)->worldRect();
        EXPECT_FLOAT_EQ(r.x, tc.want.x);
        EXPECT_FLOAT_EQ(r.y, tc.want.y);
        EXPECT_FLOAT_EQ(r.w, tc.want.w);
        EXPECT_FLOAT_EQ(r.h, tc.want.h);
        EXPECT_FLOAT_EQ(RectTransform::Of(header)->worldRect().y, tc.want.y);

        UISystem::SetSafeArea({-5, 0, 0, 0});  // nonsense insets count as none
        app.RunFrames(1);
        EXPECT_FLOAT_EQ(RectTransform::Of(page)->worldRect().y, 0);
        UISystem::SetSafeArea({});
    }
}

}  // namespace
