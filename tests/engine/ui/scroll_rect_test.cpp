#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/scroll_rect.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using namespace engine::ui;
using ui_test::Palette;

// A 1080 x 1000 list at the top of the screen holding 20 rows of 100: 1000 units to scroll.
// The first row is a button.
class ScrollTest : public ui_test::UiTest {
protected:
    ScrollTest() {
        scroll = CreateScrollView("List", canvas, true, Palette::Cream);
        RectTransform::Of(scroll->node())->Anchor({0, 0}, {0, 0}, {1080, 1000});
        Node* content = scroll->content->node();
        button = CreateButton("Row0", content, "Open");
        for (int i = 1; i < 20; ++i) CreatePanel("Row" + std::to_string(i), content, Palette::Panel);
        for (auto& row : content->children()) RectTransform::Of(row.get())->SetSize({0, 100});
        button->onClick.Subscribe([this] { ++clicks; });
        scroll->onValueChanged.Subscribe([this](Vec2 p) { reported.push_back(p.y); });
        Frames();
    }
    float ContentY() const { return scroll->content->anchoredPosition.y; }

    ScrollRect* scroll = nullptr;
    Button* button = nullptr;
    int clicks = 0;
    std::vector<float> reported;
};

TEST_F(ScrollTest, DragScrollsStretchesPastTheEndAndSpringsBack) {
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1);
    EXPECT_FLOAT_EQ(RectTransform::Of(scroll->content->node())->worldRect().h, 2000);

    // The drag starts once the pointer passes the threshold (at 880), so the content follows
    // from there: 780 units up. Holding still before letting go leaves no fling.
    DragTo({540, 900}, {540, 100}, 40);
    Frames(60);
    Up({540, 100});
    Frames(30);
    EXPECT_NEAR(ContentY(), -780, 0.01f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.22f, 1e-4f);
    ASSERT_FALSE(reported.empty());
    EXPECT_NEAR(reported.back(), 0.22f, 1e-4f);

    // Pulled 800 past the bottom, it gives way less than the pointer moved...
    DragTo({540, 900}, {540, -120}, 20);
    float stretched = ContentY();
    EXPECT_LT(stretched, -1000);
    EXPECT_GT(stretched, -780 - 1000);
    EXPECT_LT(scroll->verticalNormalizedPosition(), 0);
    // ...and settles exactly on the end once let go.
    Up({540, -120});
    Frames(120);
    EXPECT_NEAR(ContentY(), -1000, 0.01f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-5f);
    EXPECT_EQ(scroll->velocity(), (Vec2{0, 0}));
    EXPECT_EQ(clicks, 0);
}

TEST_F(ScrollTest, AFlingCoastsOnUnscaledTimeAndStopsInsideTheContent) {
    Time::timeScale = 0;  // a paused game still scrolls
    DragTo({540, 900}, {540, 600}, 5);
    Up({540, 600});
    float released = ContentY();
    Frames(10);
    EXPECT_LT(ContentY(), released - 50);
    Frames(600);
    EXPECT_EQ(scroll->velocity(), (Vec2{0, 0}));
    EXPECT_GE(ContentY(), -1000.01f);
    EXPECT_LE(ContentY(), 0);
}

TEST_F(ScrollTest, WheelStepsStopAtBothEnds) {
    Wheel({540, 500}, {0, -1});  // towards the user: further down the list
    EXPECT_FLOAT_EQ(ContentY(), -80);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.92f, 1e-5f);
    EXPECT_NEAR(reported.back(), 0.92f, 1e-5f);

    Wheel({540, 500}, {0, -30});
    EXPECT_FLOAT_EQ(ContentY(), -1000);
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0);
    Frames(30);
    EXPECT_FLOAT_EQ(ContentY(), -1000);  // no bounce

    Wheel({540, 1500}, {0, 5});  // below the list: nothing under the pointer takes it
    EXPECT_FLOAT_EQ(ContentY(), -1000);
    Wheel({540, 500}, {0, 100});
    EXPECT_FLOAT_EQ(ContentY(), 0);
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1);
}

TEST_F(ScrollTest, SettingTheNormalizedPositionMovesTheContent) {
    scroll->SetVerticalNormalizedPosition(0.25f);
    Frames();
    EXPECT_NEAR(ContentY(), -750, 0.01f);
    EXPECT_NEAR(reported.back(), 0.25f, 1e-5f);
    scroll->SetVerticalNormalizedPosition(-3);  // out of range: the bottom
    Frames();
    EXPECT_NEAR(ContentY(), -1000, 0.01f);
    EXPECT_NEAR(RectTransform::Of(scroll->content->node())->worldRect().y, -1000, 0.01f);
}

TEST_F(ScrollTest, AStillTapClicksTheRowButtonButADragScrollsInstead) {
    Tap({540, 50});
    EXPECT_EQ(clicks, 1);
    EXPECT_FLOAT_EQ(ContentY(), 0);

    DragTo({540, 50}, {540, -150}, 10);  // down on the button, then up the screen
    Up({540, -150});
    EXPECT_EQ(clicks, 1);
    EXPECT_LT(ContentY(), -100);
    EXPECT_FALSE(button->IsPressed());
}

TEST_F(ScrollTest, AShortListRestsAtTheTop) {
    ScrollRect* shortList = CreateScrollView("Short", canvas, true, Palette::Cream);
    RectTransform::Of(shortList->node())->Anchor({0, 0}, {0, 1100}, {1080, 800});
    for (int i = 0; i < 3; ++i)
        RectTransform::Of(CreatePanel("Row" + std::to_string(i), shortList->content->node(), Palette::Panel))
            ->SetSize({0, 100});
    Frames();
    DragTo({540, 1300}, {540, 1600}, 10);  // pulled down, then let go
    Up({540, 1600});
    Frames(120);
    EXPECT_NEAR(shortList->content->anchoredPosition.y, 0, 0.01f);
    Wheel({540, 1300}, {0, -3});
    EXPECT_NEAR(shortList->content->anchoredPosition.y, 0, 0.01f);
    EXPECT_FLOAT_EQ(shortList->verticalNormalizedPosition(), 1);
}

TEST_F(ScrollTest, ARowMovesLeftToRightWithTheWheelAndPositions) {
    ScrollRect* row = CreateScrollView("Row", canvas, false);
    RectTransform::Of(row->node())->Anchor({0, 0}, {0, 1200}, {1080, 300});
    for (int i = 0; i < 10; ++i)
        RectTransform::Of(CreatePanel("Item" + std::to_string(i), row->content->node(), Palette::Gems))->SetSize({200, 0});
    Frames();
    EXPECT_FLOAT_EQ(row->horizontalNormalizedPosition(), 0);
    Wheel({540, 1300}, {0, -1});  // a plain wheel moves a row too: down goes right
    EXPECT_FLOAT_EQ(row->content->anchoredPosition.x, -80);
    EXPECT_NEAR(row->horizontalNormalizedPosition(), 80.0f / 920, 1e-5f);
    row->SetHorizontalNormalizedPosition(1);
    Frames();
    EXPECT_NEAR(row->content->anchoredPosition.x, -920, 0.01f);
    EXPECT_FLOAT_EQ(ContentY(), 0);  // the list above did not move
}

}  // namespace
