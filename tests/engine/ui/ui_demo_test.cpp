/*
 * Builds a full page of widgets, taps and types into one of its fields, then judges the drawn
 * result by reading pixels back from a screenshot. The layout must have run before the list is
 * scrolled, and the field must be tapped before text is sent to it. The caret is checked in two
 * screenshots taken at different points of its blink, at a spot worked out from the measured width
 * of the typed text.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/horizontal_layout_group.h"
#include "engine/ui/input_field.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/safe_area.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/vertical_layout_group.h"
#include "support/temp_dir.h"
#include "ui_fixture.h"

namespace {

using namespace engine;
using namespace engine::ui;
using ui_test::Palette;

// Red channel of a pixel of a PNG, or -1 when the file cannot be read.
int RedAt(const std::filesystem::path& png, int x, int y) {
    // A point outside the picture also gives -1, so a misplaced sample fails both caret checks
    // instead of passing as a dark or light pixel.
    SDL_Surface* raw = IMG_Load(png.string().c_str());
    if (!raw) return -1;
    // PNGs load in various pixel formats; converting to 32-bit ARGB makes the shift below right
    // for each of them. The loaded surface is freed before the result is tested, so it is released
    // on failure too.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    if (!s) return -1;
    int red = -1;
    if (x >= 0 && y >= 0 && x < s->w && y < s->h) {
        // The pitch is in bytes and may exceed the width times four, so the row is found by bytes
        // first and only then indexed as pixels. For 0xFF5DBB63 the shift and mask leave 0x5D,
        // which is 93.
        auto* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
        uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
        red = static_cast<int>((argb >> 16) & 0xFF);
    }
    SDL_FreeSurface(s);
    return red;
}

class UiDemoTest : public ui_test::UiTest {};

// A page with a header kept clear of a notch, a scrolled list of rows and two input fields (one
// showing its placeholder, one being typed in). Set MERGESHIRE_UI_DEMO_PNG to keep the picture.
TEST_F(UiDemoTest, ListInAScrollViewAndInputFieldsDraw) {
    // The top inset pushes the page and its children down by 60, which the tap below has to add.
    // The fixture's destructor clears the inset again.
    UISystem::SetSafeArea({0, 60, 0, 0});
    Node* page = CreatePanel("Page", canvas, Palette::Cream);
    page->AddComponent<SafeArea>();
    Node* header = CreatePanel("Header", page, Palette::CreamDark);
    RectTransform::Of(header)->Anchor({0.5f, 0}, {0, 0}, {1080, 140});
    RectTransform::Of(CreateText("Title", header, "Town Hall", 64, Palette::Ink, true)->node())->Stretch();

    InputField* search = CreateInputField("Search", page, "Search buildings…");
    RectTransform::Of(search->node())->Anchor({0.5f, 0}, {0, 170}, {960, 110});
    InputField* name = CreateInputField("Name", page, "Town name");
    RectTransform::Of(name->node())->Anchor({0.5f, 0}, {0, 300}, {960, 110});

    ScrollRect* list = CreateScrollView("List", page, true, Palette::Panel);
    RectTransform::Of(list->node())->Anchor({0.5f, 0}, {0, 440}, {960, 900});
    auto* rows = list->content->node()->GetComponent<VerticalLayoutGroup>();
    rows->padding = {16, 16, 16, 16};
    rows->spacing = 12;
    const char* items[][2] = {{"🌾", "Wheat field"}, {"🏠", "Cottage"}, {"🪵", "Sawmill"}, {"🍞", "Bakery"},
                              {"⛲", "Fountain"},     {"🌳", "Oak tree"}, {"🐄", "Dairy"},   {"🏰", "Keep"}};
    for (auto& item : items) {
        Node* row = CreatePanel(std::string("Row ") + item[1], list->content->node(), Palette::Cream, 24, 6);
        // The row's height is fixed here; its padding of 15 above and below leaves 120, enough for
        // the icon's 110 and the button's 100.
        RectTransform::Of(row)->SetSize({0, 150});
        auto* h = row->AddComponent<HorizontalLayoutGroup>();
        h->padding = {20, 20, 15, 15};
        h->spacing = 24;
        h->childAlignment = ChildAlignment::MiddleLeft;
        h->childControlHeight = h->childControlWidth = true;
        Image* icon = CreateEmoji("Icon", row, item[0]);
        auto* ie = icon->node()->AddComponent<LayoutElement>();
        ie->preferredWidth = ie->preferredHeight = 110;
        Text* label = CreateText("Label", row, item[1], 52, Palette::Ink);
        label->hAlign = render::HAlign::Left;
        // The label is the only child given a flexible width, so it takes what the icon, the
        // button and the gaps leave over and the button lands at the right end.
        label->node()->AddComponent<LayoutElement>()->flexibleWidth = 1;
        Button* go = CreateButton("Go", row, "Build", Palette::Go, 44);
        auto* ge = go->node()->AddComponent<LayoutElement>();
        ge->preferredWidth = 200;
        ge->preferredHeight = 100;
    }
    // The scroll position is a share of the overflow, so the rows need to be laid out first. Eight
    // rows of 150, seven gaps of 12 and 32 of padding make 1316 against a view of 900; 0.8, with 1
    // being the top, is about 83 units down.
    Frames();
    list->SetVerticalNormalizedPosition(0.8f);

    // The inset of 60, the field's offset of 300 and half its height of 110 give the middle of the
    // "Name" field, which gets the focus for the typing.
    Tap({540, 60 + 300 + 55});
    Type("Oakvale");
    Frames(5);  // early in the caret's visible half

    test_support::TempDir dir("ui_demo");
    std::filesystem::path png = dir / "ui_demo.png";
    std::string error;
    ASSERT_TRUE(app_.app().Screenshot(png, &error)) << error;
    if (const char* keep = std::getenv("MERGESHIRE_UI_DEMO_PNG"))
        std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);

    // The caret stands right after the typed name, in the text colour, and goes with the blink.
    Rect textRect = RectTransform::Of(name->textComponent->node())->worldRect();
    render::TextStyle style;
    style.size = name->textComponent->fontSize;
    // The text starts at the rectangle's left edge, so its measured width leads to its end; the
    // extra 2 puts the sample on the caret itself.
    float caretX = textRect.x + app_.app().renderer()->MeasureText("Oakvale", style).x + 2;
    int caretY = static_cast<int>(textRect.Center().y);
    // Turns the colour's 0 to 1 channel into the nearest of 0 to 255, the scale that RedAt
    // returns.
    int ink = static_cast<int>(name->textComponent->color.r * 255 + 0.5f);
    EXPECT_NEAR(RedAt(png, static_cast<int>(caretX), caretY), ink, 12);
    // Thirty more frames bring the caret into its hidden half, and the same pixel must then show
    // the light field behind it.
    Frames(30);
    ASSERT_TRUE(app_.app().Screenshot(png, &error)) << error;
    EXPECT_GT(RedAt(png, static_cast<int>(caretX), caretY), 200);
}

}  // namespace
