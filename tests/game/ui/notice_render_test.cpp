// Draws a frame with notices and floating texts through the software renderer, with the real
// fonts, and checks the picture: the pills are drawn where the notices are laid out and the
// "New Item!" text shows in its gold. Set MERGESHIRE_SCREENSHOT_DIR to keep the picture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/node.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/ui/floating_text_behavior.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/notice_view.h"
#include "game/ui/theme.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::FloatingTextController;
using game::FloatingTextOptions;

namespace {

// Lets the unique_ptr in the test free the loaded picture, also when an ASSERT leaves the test
// early.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// Reads one pixel as 0..1 channels. Rows are found through pitch, the byte length of a row, which
// may be more than width times pixel size. Only BytesPerPixel bytes are copied into the zeroed
// raw, so narrower formats don't pick up bytes of the next pixel. There is no bounds check: the
// caller must keep x and y inside the surface.
engine::Color PixelAt(SDL_Surface* s, int x, int y) {
    Uint32 raw = 0;
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    std::memcpy(&raw, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
    Uint8 r, g, b, a;
    SDL_GetRGBA(raw, s->format, &r, &g, &b, &a);
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

TEST(NoticeRender, NoticesAndANewItemTextOverTheBoard) {
    test_support::LogCapture log;
    test_support::HeadlessApp app{{.width = 540, .height = 960, .fixedStep = 1.0 / 64.0}};
    app.LoadEmptyScene();

    // Something game-like underneath: a cream screen with a board of soft cells.
    engine::Node* canvas = engine::ui::CreateCanvas("Game Canvas", 0);
    engine::ui::RectTransform::Of(engine::ui::CreatePanel("Background", canvas, game::Theme::Cream))->Stretch();
    engine::Node* board = engine::ui::CreatePanel("Board", canvas, engine::Color::FromRgb(0xE9D3A9), 48, 24);
    engine::ui::RectTransform::Of(board)->Anchor({0.5f, 0.55f}, {0, 0}, {1000, 1270});
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) {
            auto tone = (x + y) % 2 ? engine::Color::FromRgb(0xF3E2C0) : engine::Color::FromRgb(0xFBF1DC);
            engine::Node* cell = engine::ui::CreatePanel("Cell", board, tone, 22);
            // Centres sit 138 units apart and cells are 132 wide, leaving gaps of 6. Both axes are
            // symmetric about the board's centre: x runs from -414 to -414 + 6 * 138 = 414, y from
            // -552 to 552. The outer cells therefore end at 480 and 618, inside the board's half
            // size of 500 by 635.
            engine::ui::RectTransform::Of(cell)->Anchor({0.5f, 0.5f}, {-414 + x * 138.0f, -552 + y * 138.0f},
                                                         {132, 132});
        }

    auto* controller = engine::Node::Create("[Floating Texts]")->AddComponent<FloatingTextController>();
    std::string error;
    ASSERT_TRUE(controller->LoadConfig(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" /
                                           "floating_texts.json",
                                       &error))
        << error;
    controller->Init();
    app.RunFrames(1);

    FloatingTextOptions coins;
    coins.MergeKey = "currency.coins.gain";
    // Merging sums the values and asks this for the new text, so the three gains below end as one
    // pill for 5 + 10 + 20 = 35.
    coins.ValueFormatter = [](int32_t v) { return "🪙 +" + std::to_string(v); };
    for (int v : {5, 10, 20}) {
        coins.Value = v;
        FloatingTextController::Show("🪙 +" + std::to_string(v), coins);
    }
    FloatingTextOptions order;
    order.BackgroundColor = engine::Color::FromRgb(0x3E9A47, 0.92f);
    // Immediate skips the wait between notices. Together with the merged coins this gives the
    // three notices counted further down.
    order.Immediate = true;
    FloatingTextController::Show("Order complete! The baker thanks you.", order);
    FloatingTextOptions longOne;
    longOne.Immediate = true;
    longOne.MaxLines = 2;
    FloatingTextController::Show(
        "The storehouse is full. Sell or merge a few items to make room for the next delivery from the harbour.",
        longOne);
    game::FloatingTextBehavior* item = controller->SpawnFloatingText("new_item", "", {540, 1360});
    controller->SpawnFloatingText("spawner_hint", "", {250, 1500});
    controller->SpawnFloatingText("spawner_great", "", {830, 1500});
    ASSERT_NE(item, nullptr);
    // Long enough for the entrances to play, short enough that the notices and the item text are
    // still up. The checks below read item and the notices' views, so these must outlive this run.
    app.RunSeconds(0.4);
    ASSERT_EQ(controller->notices().size(), 3u);

    test_support::TempDir dir("notices");
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    const std::filesystem::path file = (keep ? std::filesystem::path(keep) : dir.Path()) / "notices.png";
    ASSERT_TRUE(app.app().Screenshot(file, &error)) << error;

    std::unique_ptr<SDL_Surface, SurfaceDeleter> shot(IMG_Load(file.string().c_str()));
    ASSERT_NE(shot, nullptr) << IMG_GetError();
    // Layout rectangles are in canvas units and the picture is in pixels; this factor turns one
    // into the other.
    const float ppu = engine::ui::UISystem::ScaleOf(controller->noticeLayer());

    // Just inside the left end of each pill: its own colour, not the board's cream.
    for (size_t i = 0; i < controller->notices().size(); ++i) {
        SCOPED_TRACE(i);
        const engine::Rect r = controller->notices()[i].View->rect->worldRect();
        // The sample lies 14 units in, within the side padding and so left of the first letter,
        // and at half height, where rounded corners can't cut it off.
        const engine::Color c = PixelAt(shot.get(), static_cast<int>((r.x + 14) * ppu), static_cast<int>(r.Center().y * ppu));
        // The board's tones all have a red of 0.91 or more (0xE9 / 255), so a low red can only
        // come from a pill. The green one passes too: 0.24 at 0.92 opacity over cream gives about
        // 0.30.
        EXPECT_LT(c.r, 0.45f) << c.r << " " << c.g << " " << c.b;
    }
    // Some gold in the "New Item!" rectangle.
    const engine::Rect t = engine::ui::RectTransform::Of(item->node())->worldRect();
    // Counts pixels in a range around the gold, since blended letter edges fall outside it. The
    // blue limit matters: the board's own colour has red 0.91 and green 0.83, which pass, but its
    // blue of 0.66 doesn't. The cells already fail on green.
    int gold = 0;
    for (int y = static_cast<int>(t.y * ppu); y < static_cast<int>(t.Bottom() * ppu); ++y)
        for (int x = static_cast<int>(t.x * ppu); x < static_cast<int>(t.Right() * ppu); ++x) {
            engine::Color c = PixelAt(shot.get(), x, y);
            gold += c.r > 0.9f && c.g > 0.65f && c.g < 0.85f && c.b < 0.4f;
        }
    EXPECT_GT(gold, 50);
}

}  // namespace
