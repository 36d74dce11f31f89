// The tutorials' message bubble on the layer over a small interface: where it goes for each way
// of placing it, the character's colours, the pops (and the smaller one of a repeat), and that
// it lets taps through to the game unless a caller waits for one.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/tween/tween_manager.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_system.h"
#include "game/tutorial/tutorial_speech_bubble.h"
#include "support/temp_dir.h"
#include "tutorial_layer_fixture.h"

namespace game::tutorial_test {
namespace {

CharacterData Heroine() {
    CharacterData c;
    c.characterId = "rosie";
    c.characterName = "Rosie";
    c.portraitColor = engine::Color::FromRgb(0xF08A5D, 0.9f);
    c.defaultPortrait = {"👩", ""};
    c.emotions = {{EmotionType::Happy, {"👩‍🦰", "😊"}}};
    return c;
}

class SpeechBubbleTest : public TutorialLayerTest {
protected:
    TutorialSpeechBubble* bubble() { return layer->speechBubble; }
    Rect BubbleRect() {
        app.RunFrames(1);
        return RectTransform::Of(bubble()->node())->worldRect();
    }
    // A button low on the screen, whose bottom edge leaves no room for the bubble below it.
    RectTransform* LowButton() {
        auto* b = engine::ui::CreateButton("Low", ui, "Low", engine::Color::FromRgb(0x3E9A47), 40);
        auto* rt = RectTransform::Of(b->node());
        rt->Anchor({0.5f, 1}, {0, -40}, {300, 120});
        app.RunFrames(1);
        return rt;
    }
    CharacterData heroine = Heroine();
};

TEST_F(SpeechBubbleTest, ItSitsAtItsFixedOffsetOrUnderItsAnchorInsideTheScreenOrAtItsDefault) {
    const Vec2 rest = bubble()->DefaultPosition();
    RectTransform* play = RowButton("Play");
    RectTransform* low = LowButton();
    const float height = TutorialSpeechBubble::HEIGHT;
    struct Case {
        const char* name;
        RectTransform* anchor;
        float gap;
        std::optional<float> fixedY;
        std::optional<float> top;  // the bubble's top edge on screen, when the case sets one
        std::optional<Vec2> anchored;
    };
    const Case cases[] = {
        {"nothing given", nullptr, 90, std::nullopt, std::nullopt, rest},
        {"fixed offset", nullptr, 90, 700.0f, 700.0f, Vec2{rest.x, 700}},
        {"fixed offset wins over an anchor", play, 90, 350.0f, 350.0f, Vec2{rest.x, 350}},
        {"under the anchor", play, 90, std::nullopt, play->worldRect().Bottom() + 90, std::nullopt},
        {"under the anchor, own gap", play, 30, std::nullopt, play->worldRect().Bottom() + 30, std::nullopt},
        {"anchor at the bottom: kept on screen", low, 90, std::nullopt,
         1920 - TutorialSpeechBubble::SCREEN_MARGIN - height, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bubble()->Show(&heroine, EmotionType::Happy, "Hello!", c.anchor, c.gap, c.fixedY);
        const Rect r = BubbleRect();
        if (c.top) EXPECT_NEAR(r.y, *c.top, 0.01f);
        if (c.anchored) EXPECT_EQ(RectTransform::Of(bubble()->node())->anchoredPosition, *c.anchored);
        EXPECT_NEAR(r.h, height, 0.01f);
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.Right(), 1080);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.Bottom(), 1920);
        EXPECT_EQ(bubble()->Line(), "Hello!");
    }
    // An anchor that is gone is no place: the default one.
    engine::Node::Destroy(play->node());
    bubble()->Show(&heroine, EmotionType::Happy, "Hello!", play);
    EXPECT_EQ(RectTransform::Of(bubble()->node())->anchoredPosition, rest);
}

TEST_F(SpeechBubbleTest, ItWearsTheCharactersFaceAndColoursOrNeutralOnesWithout) {
    bubble()->Show(&heroine, EmotionType::Happy, "Hello!");
    EXPECT_EQ(bubble()->portrait()->emoji, heroine.emotions[0].sprite.emoji);
    const engine::Color tint = heroine.portraitColor;
    EXPECT_EQ(bubble()->background()->color,
              (engine::Color{tint.r * 0.7f, tint.g * 0.7f, tint.b * 0.7f, tint.a * 0.7f}));
    EXPECT_EQ(bubble()->backRing()->color, tint);
    // A mood without its own picture falls back to the character's default one.
    bubble()->Show(&heroine, EmotionType::Sad, "Oh no.");
    EXPECT_EQ(bubble()->portrait()->emoji, heroine.defaultPortrait.emoji);

    bubble()->Show(nullptr, EmotionType::Happy, "Narration.");
    EXPECT_EQ(bubble()->portrait()->emoji, "");
    EXPECT_EQ(bubble()->background()->color, (engine::Color{0.7f, 0.7f, 0.7f, 0.7f}));
    EXPECT_EQ(bubble()->Line(), "Narration.");
}

TEST_F(SpeechBubbleTest, ItPopsInAndARepeatAtTheSamePlaceOnlyPopsTheMessage) {
    auto& tweens = engine::tween::TweenManager::Instance();
    RectTransform* character = bubble()->characterPart();
    RectTransform* box = bubble()->messageBox();
    RectTransform* play = RowButton("Play");

    bubble()->Show(&heroine, EmotionType::Happy, "First.", play);
    EXPECT_TRUE(bubble()->IsShown());
    EXPECT_EQ(character->localScale.x, 0.5f);
    EXPECT_EQ(box->localScale.x, 0.65f);
    app.RunSeconds(0.06);  // the character is on its way, the message waits for its turn
    EXPECT_GT(character->localScale.x, 0.5f);
    EXPECT_EQ(box->localScale.x, 0.65f);
    app.RunSeconds(0.4);
    EXPECT_EQ(character->localScale.x, 1);
    EXPECT_EQ(box->localScale.x, 1);

    // The same place again: the character stays, the message pops from 0.75 at once.
    bubble()->Show(&heroine, EmotionType::Happy, "Second.", play);
    EXPECT_EQ(character->localScale.x, 1);
    EXPECT_EQ(box->localScale.x, 0.75f);
    EXPECT_FALSE(tweens.IsTweening(character));
    app.RunSeconds(0.15);
    EXPECT_GT(box->localScale.x, 0.75f);
    app.RunSeconds(0.3);
    EXPECT_EQ(box->localScale.x, 1);
    EXPECT_EQ(bubble()->Line(), "Second.");

    // Another place is a new entrance, and so is the first show after a hide.
    bubble()->Show(&heroine, EmotionType::Happy, "Elsewhere.", play, 200);
    EXPECT_EQ(character->localScale.x, 0.5f);
    bubble()->Hide();
    EXPECT_FALSE(bubble()->IsShown());
    EXPECT_FALSE(tweens.IsTweening(character));
    EXPECT_FALSE(tweens.IsTweening(box));
    EXPECT_EQ(character->localScale.x, 1);
    bubble()->Show(&heroine, EmotionType::Happy, "Elsewhere.", play, 200);
    EXPECT_EQ(character->localScale.x, 0.5f);
    EXPECT_EQ(box->localScale.x, 0.65f);
}

TEST_F(SpeechBubbleTest, ItLetsTapsThroughToTheGameAndIsKnownWhileItLives) {
    EXPECT_EQ(TutorialSpeechBubble::instance, bubble());
    bubble()->Show(&heroine, EmotionType::Happy, "Go on, tap the board.", RowButton("Play"));
    const Rect r = BubbleRect();
    const std::string hit = TapAt(r.Center());
    EXPECT_EQ(boardTaps, 1) << hit;

    engine::Node::Destroy(layer->node());
    app.RunFrames(1);
    EXPECT_EQ(TutorialSpeechBubble::instance, nullptr);
}

// The picture a player gets at the smallest portrait screen we ship for: the heroine's hint under
// a spotlit button. Set MERGESHIRE_SCREENSHOT_DIR to keep it.

TEST_F(SpeechBubbleTest, ScreenshotOfTheHeroinesHintUnderASpotlitButton) {
    RectTransform* play = RowButton("Play");
    layer->canvas->SetEnabled(true);
    Rect around = *layer->RectOf(play);
    around = {around.x - 16, around.y - 16, around.w + 32, around.h + 32};
    layer->spotlight->Show(around);
    bubble()->Show(&heroine, EmotionType::Happy, "You can afford an upgrade! Tap here to go build.", play);
    layer->ActivatePointer(*layer->PointOf(play), TutorialPointer::CLICK);
    app.RunSeconds(0.5);

    test_support::TempDir dir("bubble-shot");
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    const std::filesystem::path file = (keep ? std::filesystem::path(keep) : dir.Path()) / "tutorial_bubble.png";
    std::string error;
    ASSERT_TRUE(app.app().Screenshot(file, &error)) << error;
    std::unique_ptr<SDL_Surface, SurfaceDeleter> shot(IMG_Load(file.string().c_str()));
    ASSERT_NE(shot, nullptr) << IMG_GetError();
    const float ppu = engine::ui::UISystem::ScaleOf(layer->node());

    // The message's cream panel is drawn over the dim, bright and warm; its frame carries the
    // heroine's colour, darkened and a little see-through over the dim.
    const Rect box = bubble()->messageBox()->worldRect();
    const engine::Color panel = PixelAt(shot.get(), {box.Right() - 60, box.y + 30}, ppu);
    EXPECT_GT(panel.r + panel.g + panel.b, 2.6f);
    const engine::Color frame = PixelAt(shot.get(), {box.Right() - 60, box.y + 5}, ppu);
    EXPECT_GT(frame.r, frame.b + 0.15f);
    EXPECT_LT(frame.r + frame.g + frame.b, panel.r + panel.g + panel.b - 0.5f);
    // The line's dark letters are on the panel.
    int ink = 0;
    for (float y = box.y + 30; y < box.Bottom() - 30; y += 4)
        for (float x = box.x + 60; x < box.Right() - 60; x += 4) {
            const engine::Color c = PixelAt(shot.get(), {x, y}, ppu);
            ink += c.r + c.g + c.b < 1.2f;
        }
    EXPECT_GT(ink, 40);
}

}  // namespace
}  // namespace game::tutorial_test
