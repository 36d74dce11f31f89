#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/render/renderer.h"
#include "support/temp_dir.h"

namespace engine::render {
namespace {

// Saves the picture in the test's own temporary folder, gone with the test, or in
// MERGESHIRE_SCREENSHOT_DIR when that is set to keep it; says where either way.
void SaveDemo(Renderer& r, const test_support::TempDir& dir, const char* name) {
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    const std::filesystem::path path = (keep && *keep ? std::filesystem::path(keep) : dir.Path()) / name;
    std::string error;
    ASSERT_TRUE(r.SavePng(path, &error)) << error;
    std::printf("[render demo] %s written to %s%s\n", name, path.c_str(),
                keep && *keep ? "" : " (set MERGESHIRE_SCREENSHOT_DIR to keep it)");
}

// Draws a sample panel with every kind of primitive and writes it to render_demo.png, the
// picture to look at after touching the renderer.
TEST(RenderDemoTest, DrawsASamplePanel) {
    std::string error;
    auto r = CreateSoftwareRenderer(720, 960, &error);
    ASSERT_NE(r, nullptr) << error;

    const Color ink = Color::FromRgb(0x3B2F2A);
    r->BeginFrame(Color::FromRgb(0xBFE3F2));
    r->FillVerticalGradient({0, 0, 720, 960}, Color::FromRgb(0x8FD3F4), Color::FromRgb(0xD9F2C4));

    const Rect panel{60, 120, 600, 700};
    r->DrawShadow({panel.x, panel.y + 14, panel.w, panel.h}, 36, 40, {0, 0, 0, 0.35f});
    r->FillRect(panel, Color::FromRgb(0xFFF8EC), 36);
    r->StrokeRect(panel, Color::FromRgb(0xE3C9A0), 4, 36);

    // Title ribbon.
    const Rect ribbon{140, 90, 440, 84};
    r->DrawShadow({ribbon.x, ribbon.y + 6, ribbon.w, ribbon.h}, 42, 14, {0, 0, 0, 0.25f});
    r->FillVerticalGradient(ribbon, Color::FromRgb(0xFF9F5A), Color::FromRgb(0xE8663D), 42);
    r->DrawText("Tea Party", ribbon, TextStyle{.size = 46, .bold = true, .color = {1, 1, 1, 1}});

    r->DrawText("Merge the pieces to brew a fresh pot of tea for the village. Great! ✨",
                {100, 200, 520, 110}, TextStyle{.size = 28, .color = ink, .lineSpacing = 1.1f});

    // Emoji row in round slots.
    const char* items[] = {"🫖", "👩‍🦰", "🪙", "💎", "⚡"};
    for (int i = 0; i < 5; ++i) {
        const Vec2 c{150.0f + i * 105.0f, 390};
        r->FillCircle(c, 46, Color::FromRgb(0xF1E2C8));
        r->StrokeRect({c.x - 46, c.y - 46, 92, 92}, Color::FromRgb(0xD8BF96), 2, 46);
        r->DrawEmoji(items[i], {c.x - 32, c.y - 32, 64, 64}, {1, 1, 1, 1}, i == 4 ? -12.0f : 0.0f);
    }

    // Progress bar.
    const Rect bar{110, 490, 500, 44};
    r->FillRect(bar, Color::FromRgb(0xE6D5BA), 22);
    r->FillVerticalGradient({bar.x + 4, bar.y + 4, (bar.w - 8) * 0.7f, bar.h - 8}, Color::FromRgb(0x9BE15D),
                            Color::FromRgb(0x4CB944), 18);
    r->DrawText("7 / 10", bar, TextStyle{.size = 26, .bold = true, .color = {1, 1, 1, 1}});

    // Button, spinner, small print.
    const Rect button{210, 590, 300, 96};
    r->DrawShadow({button.x, button.y + 8, button.w, button.h}, 30, 12, {0.1f, 0.3f, 0.1f, 0.4f});
    r->FillVerticalGradient(button, Color::FromRgb(0x6FD36B), Color::FromRgb(0x3FA63A), 30);
    r->DrawText("Collect 🪙 120", button, TextStyle{.size = 34, .bold = true, .color = {1, 1, 1, 1}});
    r->DrawArc({120, 760}, 26, 7, 0, 360, Color::FromRgb(0xE6D5BA));
    r->DrawArc({120, 760}, 26, 7, -90, 250, Color::FromRgb(0xE8663D));
    r->DrawText("Next reward in 2h 15m ⏳", {170, 730, 440, 60},
                TextStyle{.size = 24, .color = ink.WithAlpha(0.7f), .hAlign = HAlign::Left});
    r->EndFrame();

    test_support::TempDir dir("render_demo");
    SaveDemo(*r, dir, "render_demo.png");
}

// The game's rich-text labels (prices, counters, rewards) on buttons and chips, written to
// rich.png, with the same labels with tags off underneath to compare.
TEST(RenderDemoTest, DrawsRichTextLabels) {
    std::string error;
    auto r = CreateSoftwareRenderer(720, 720, &error);
    ASSERT_NE(r, nullptr) << error;
    const Color ink = Color::FromRgb(0x3B2F2A);
    const Color white{1, 1, 1, 1};
    r->BeginFrame(Color::FromRgb(0xFFF8EC));

    const char* labels[] = {"<sprite name=Coins> 1.2K <size=70%>coins</size>", "<alpha=#B4>Level up to produce</alpha>",
                            "Free <sprite name=Energy>"};
    const Color fills[] = {Color::FromRgb(0xFF9F5A), Color::FromRgb(0x7A8CA5), Color::FromRgb(0x4CB944)};
    for (int i = 0; i < 3; ++i) {
        const Rect button{60, 40.0f + i * 110, 600, 88};
        r->FillVerticalGradient(button, fills[i], fills[i].WithAlpha(0.85f), 30);
        r->DrawText(labels[i], button, TextStyle{.size = 44, .bold = true, .color = white});
    }
    // Shrunk into a small chip, and wrapped with a sprite and mixed sizes on one line.
    r->FillRect({60, 380, 200, 56}, Color::FromRgb(0xE6D5BA), 20);
    r->DrawText("Reward <sprite name=Gems> 25 <size=70%>gems</size> <sprite name=Star> 3", {64, 384, 192, 48},
                TextStyle{.size = 40, .color = ink, .shrinkToFit = true});
    r->DrawText("Price: <sprite name=Coins> 120 <size=60%>(was <alpha=#80>150</alpha>)</size> <sprite name=Heart> "
                "<sprite name=Lock> <sprite name=Exp> <sprite name=Nope>done",
                {290, 370, 370, 110}, TextStyle{.size = 34, .color = ink, .hAlign = HAlign::Left});
    // Tags off, and text that only looks like tags.
    r->DrawText("<sprite name=Coins> 1.2K <size=70%>coins</size>", {60, 520, 600, 60},
                TextStyle{.size = 30, .color = ink, .richText = false});
    r->DrawText("I <3 tea, and 2 < 3 <b>is</b> true", {60, 600, 600, 60}, TextStyle{.size = 30, .color = ink});
    r->EndFrame();
    test_support::TempDir dir("render_rich");
    SaveDemo(*r, dir, "rich.png");
}

}  // namespace
}  // namespace engine::render
