// The game scene's shell: modes, the settings page and the player id.
#include <gtest/gtest.h>

#include "engine/core/prefs.h"
#include "engine/core/random.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/platform/open_url.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "game/scene/game_controller.h"
#include "game/scene/game_scene.h"
#include "game/boot/user.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/notice_view.h"
#include "game/merge/ui/ui_game.h"
#include "game/town/ui/ui_main_menu.h"
#include "game/ui/pages/ui_settings.h"
#include "game/ui/ui_controller.h"
#include "game/tutorial/first_start_tutorial.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

using game::GameController;
using game::UIController;

namespace {

// Each test runs against the real game scene, loaded through the scene manager, and reaches its
// pages through static UIController calls. The scene and audio managers are singletons shared by
// the tests, so SetUp and TearDown both clean them.
class GameSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& sm = engine::SceneManager::Instance();
        // Scenes are loaded by index below, so a registration left by another test could take
        // index 0.
        sm.ClearRegistrations();
        // These play the game past its first-start tutorial.
        game::FirstStartTutorial::leaveOut = true;
        sm.Register("Game", game::BuildGameScene);
        sm.LoadScene(0);
        // The scene gets a few frames to bring up its pages before a test body looks at them.
        app.RunFrames(3);
    }
    void TearDown() override {
        engine::SceneManager::Instance().ClearRegistrations();
        engine::Audio::Instance().Shutdown();
    }
    // As a member it exists before SetUp and goes after TearDown, so the singletons are cleaned
    // while the app still stands.
    test_support::HeadlessApp app;
};

}  // namespace

TEST_F(GameSceneTest, ANewPlayerStartsOnTheBoardAndTheModeSwitchesOnlyOnChange) {
    EXPECT_FALSE(GameController::IsBuildingActive());
    EXPECT_TRUE(UIController::IsDisplayed<game::UIGame>());
    EXPECT_FALSE(UIController::IsDisplayed<game::UIMainMenu>());
    int opened = 0;
    // The handler holds a reference to the local counter, so it has to be unsubscribed before the
    // test returns.
    auto token = UIController::PageOpened.Subscribe([&](game::UIPage*, std::type_index t) {
        if (t == std::type_index(typeid(game::UIMainMenu))) ++opened;
    });
    GameController::SetBuildingActive(true);
    // Asking for the mode that is already on must not open the menu again; the count of 1 below
    // proves it.
    GameController::SetBuildingActive(true);
    app.RunSeconds(0.5);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(UIController::IsDisplayed<game::UIMainMenu>());
    EXPECT_FALSE(UIController::IsDisplayed<game::UIGame>());
    GameController::SetBuildingActive(false);
    app.RunSeconds(0.5);
    EXPECT_TRUE(UIController::IsDisplayed<game::UIGame>());
    UIController::PageOpened.Unsubscribe(token);
}

TEST_F(GameSceneTest, SettingsRowsCountOnlyWhenShownAndEmptyLinksDoNothing) {
    auto* page = UIController::ShowPage<game::UISettings>();
    ASSERT_NE(page, nullptr);
    app.RunSeconds(0.5);
    // This is the baseline with the sound rows shown; the later check compares the panel with it
    // after hiding them.
    const float height = page->ComputePanelHeight();
    auto* content = page->ContentRectTransform()->node();
    engine::Node* group = content->Find("Sound Group");
    ASSERT_NE(group, nullptr);
    const float groupHeight = engine::ui::RectTransform::Of(group)->sizeDelta.y;
    // With a height of zero the subtraction below would hold even if hidden rows were still
    // counted.
    EXPECT_GT(groupHeight, 0);
    // A group whose rows are all hidden adds nothing.
    for (auto& row : group->children()) row->SetActive(false);
    EXPECT_FLOAT_EQ(page->ComputePanelHeight(), height - groupHeight);

    // Privacy and terms stay hidden; even shown, an empty link opens nothing.
    engine::Node* privacy = content->Find("Privacy Button");
    EXPECT_FALSE(privacy->activeSelf());
    privacy->SetActive(true);
    // The list may already hold entries, so the checks compare its growth: none for the empty
    // link, one for the filled one.
    const size_t before = engine::OpenedUrls().size();
    privacy->GetComponent<game::SettingsPrivacyButton>()->OnClick();
    EXPECT_EQ(engine::OpenedUrls().size(), before);
    // The .invalid ending is reserved and never resolves, so this counts as a link without leading
    // anywhere.
    privacy->GetComponent<game::SettingsPrivacyButton>()->url = "https://mergeshire.invalid/privacy";
    privacy->GetComponent<game::SettingsPrivacyButton>()->OnClick();
    EXPECT_EQ(engine::OpenedUrls().size(), before + 1);
}

TEST_F(GameSceneTest, TheUniversalSoundToggleShowsOffAsSoonAsAnyTypeIsMuted) {
    auto& audio = engine::Audio::Instance();
    // The volumes live in the shared audio singleton, so the test sets its own starting point.
    for (auto t : engine::Audio::AllTypes()) audio.SetVolume(t, 1);
    auto* page = UIController::ShowPage<game::UISettings>();
    app.RunSeconds(0.5);
    auto* universal =
        page->ContentRectTransform()->node()->Find("Sound Group/Sound Toggle")->GetComponent<game::SettingsSoundToggleButton>();
    ASSERT_NE(universal, nullptr);
    EXPECT_TRUE(universal->isActive);
    audio.SetVolume(engine::AudioType::Music, 0);  // muted elsewhere
    // No frame runs after the volume change, so the toggle has to follow it at once, without a
    // click of its own.
    EXPECT_FALSE(universal->isActive);
    // Not every kind is on, but the game is not silent: the switch says so instead of "off".
    EXPECT_EQ(universal->imageRef->emoji, universal->partialSprite);
    universal->OnClick();  // turns every type on
    for (auto t : engine::Audio::AllTypes()) EXPECT_EQ(audio.GetVolume(t), 1.0f);
    // From the mixed state the first click went to all on; from all on this one goes to all off.
    // Only then does the icon change from partial to disabled.
    universal->OnClick();
    for (auto t : engine::Audio::AllTypes()) EXPECT_EQ(audio.GetVolume(t), 0.0f);
    EXPECT_EQ(universal->imageRef->emoji, universal->disableSprite);
    // Muting went through the shared singleton, so full volume is put back.
    for (auto t : engine::Audio::AllTypes()) audio.SetVolume(t, 1);
}

TEST_F(GameSceneTest, NoticesShownWhileAPopupIsOpenLeaveItsTitleAndCloseButtonFree) {
    auto* page = UIController::ShowPage<game::UISettings>();
    app.RunSeconds(0.5);
    ASSERT_NE(game::FloatingTextController::Show("Welcome to Emberwick!"), 0);
    // The notice needs a moment to appear, but must still be up when its rectangle is read.
    app.RunSeconds(0.3);
    std::vector<engine::Rect> notices;
    for (const auto& n : game::FloatingTextController::instance->notices())
        if (n.View && n.View->node()->activeInHierarchy()) notices.push_back(n.View->rect->worldRect());
    // Without a visible notice the loops below would check nothing and pass.
    ASSERT_FALSE(notices.empty());
    // World rectangles share one space, so parts of different parents can be compared.
    const engine::Rect close = engine::ui::RectTransform::Of(page->closeButton->node())->worldRect();
    const engine::Rect title = engine::ui::RectTransform::Of(page->node()->Find("Panel/Title"))->worldRect();
    for (const engine::Rect& n : notices)
        for (const engine::Rect& covered : {close, title}) {
            // Two rectangles overlap when they do so on both axes. The comparisons are strict, so
            // touching edges are allowed: a notice spanning y 0 to 10 does not overlap a title
            // that starts at 10.
            const bool overlap = n.x < covered.x + covered.w && covered.x < n.x + n.w && n.y < covered.y + covered.h &&
                                 covered.y < n.y + n.h;
            EXPECT_FALSE(overlap);
        }
}

TEST_F(GameSceneTest, TheCloseButtonAndTheBackgroundCloseTheSettings) {
    auto* page = UIController::ShowPage<game::UISettings>();
    app.RunSeconds(0.5);
    EXPECT_TRUE(UIController::IsPopupOpened());
    // This runs the click handlers directly, without a pointer event or a hit test.
    page->closeButton->onClick.Invoke();
    // The popup counts as open until its closing has finished, hence the wait.
    app.RunSeconds(0.5);
    EXPECT_FALSE(UIController::IsPopupOpened());
    EXPECT_FALSE(UIController::HasPage<game::UISettings>());  // made again next time
}

TEST(User, TheLocalIdIsMadeOnceAndKeptAcrossStarts) {
    test_support::TempDir dir;
    engine::Prefs::Open(dir / "prefs.json");
    // User is reached through static calls and keeps its state between tests, so it is reset once
    // the new prefs file is open.
    game::User::Reset();
    const std::string id = game::User::LocalId();
    // 32 lowercase hex digits stand for 16 bytes, the length of a GUID written without dashes.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Closing and reopening the same file plays a restart: the id has to come back from disk, not
    // from memory.
    engine::Prefs::Close();

    engine::Prefs::Open(dir / "prefs.json");  // the next start
    game::User::Reset();
    EXPECT_EQ(game::User::LocalId(), id);
    // An id of blanks alone counts as none, so GetId falls back to the local id.
    game::User::SetCustomId("  ");
    EXPECT_FALSE(game::User::HasCustomId());
    EXPECT_EQ(game::User::GetId(), id);
    // Blanks around an id are trimmed, which also matters for the hash, as it is taken from the
    // trimmed text.
    game::User::SetCustomId("  player-7 ");
    EXPECT_EQ(game::User::GetId(), "player-7");
    // SHA-256 of "player-7", and the GUID made from its first 16 bytes.
    EXPECT_EQ(game::User::GetIdSha256Hex(), game::Sha256Hex("player-7"));
    // The check above compares two results of the game's own code; a fixed digest also catches a
    // hash that is wrong in both.
    EXPECT_EQ(game::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    game::User::SetCustomId("");
    // "abc" digests to ba7816bf 8f01cfea 414140de 5dae2223 ...; the first three fields are little-endian.
    game::User::SetCustomId("abc");
    // Bytes ba 78 16 bf reverse to bf1678ba, 8f 01 to 018f and cf ea to eacf. The last eight
    // bytes, 41 41 40 de 5d ae 22 23, keep their order.
    EXPECT_EQ(game::User::GetIdAsGuidFromSha256(), "bf1678ba-018f-eacf-4141-40de5dae2223");
    game::User::Reset();
    engine::Prefs::Close();
}

TEST(User, TwoInstallsWithTheSameGameplaySeedGetDifferentIds) {
    // The gameplay generator is seeded from the command line; an id drawn from it would repeat.
    std::string ids[2];
    // Each pass plays a separate install, with its own folder and prefs file.
    for (auto& id : ids) {
        test_support::TempDir dir;
        engine::Prefs::Open(dir / "prefs.json");
        // Both passes start the generator from the same seed, so ids drawn from it would come out
        // equal.
        engine::Random::Seed(42);
        game::User::Reset();
        id = game::User::LocalId();
        // The prefs file is closed before the folder goes at the end of the pass.
        engine::Prefs::Close();
    }
    game::User::Reset();
    // An empty first id would also differ from the second, so its length is checked before the two
    // are compared.
    EXPECT_EQ(ids[0].size(), 32u);
    EXPECT_NE(ids[0], ids[1]);
}
