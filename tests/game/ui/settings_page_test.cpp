// The settings page's link, restore and sign-out rows in the game scene, tapped by node path the
// way scripts tap them: which rows show, what a tap opens or says, that the panel grows with the
// rows shown, and that a running sign-out cannot be started twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/automation/driver.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/platform/open_url.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "game/core/app_settings.h"
#include "game/scene/game_scene.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/pages/ui_settings.h"
#include "game/ui/ui_controller.h"
#include "game/tutorial/first_start_tutorial.h"
#include "support/headless_app.h"

namespace game {
namespace {

using json = nlohmann::json;

constexpr const char* kContent = "UI/Settings/Panel/Content/";

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::SetUrlLauncherForTests([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        UISettings::signOut = nullptr;
        UISettings::signOutRunning = nullptr;
        UISettings::showTip = nullptr;
        AppSettings::Current() = {};
        engine::SetUrlLauncherForTests(nullptr);
        engine::SceneManager::Instance().ClearRegistrations();
        engine::Audio::Instance().Shutdown();
    }

    // Loads the game with these links and opens the settings page.
    UISettings* Open(std::string help, std::string privacy, std::string terms) {
        AppSettings::Current().helpUrl = std::move(help);
        AppSettings::Current().privacyUrl = std::move(privacy);
        AppSettings::Current().termsUrl = std::move(terms);
        auto& scenes = engine::SceneManager::Instance();
        scenes.ClearRegistrations();
        // These play the game past its first-start tutorial.
        game::FirstStartTutorial::leaveOut = true;
        scenes.Register("Game", BuildGameScene);
        scenes.LoadScene(0);
        app.RunFrames(1);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        app.RunFrames(2);
        auto* page = UIController::ShowPage<UISettings>();
        app.RunSeconds(0.5);
        return page;
    }
    engine::Node* Row(const std::string& name) { return engine::SceneManager::Instance().FindNode(kContent + name); }
    bool Shown(const std::string& name) {
        engine::Node* row = Row(name);
        return row && row->activeInHierarchy();
    }
    json Tap(const std::string& name) { return driver.Execute({{"cmd", "tap"}, {"node", kContent + name}}); }
    int Sounds() {
        int n = 0;
        for (const auto& play : engine::Audio::Instance().RecentPlays()) n += play.key == "button_sound";
        return n;
    }
    bool Interactable(const std::string& name) { return Row(name)->GetComponent<engine::ui::Button>()->interactable; }

    test_support::HeadlessApp app;
    engine::automation::Driver driver{app.app()};
    std::vector<std::string> opened;
};

TEST_F(SettingsPageTest, EachLinkRowShowsOnlyWithItsLinkAndOpensIt) {
    struct Case {
        const char* name;
        std::string help, privacy, terms;
    };
    const std::vector<Case> cases = {
        {"every link", "https://mergeshire.example/help", "https://mergeshire.example/privacy",
         "https://mergeshire.example/terms"},
        {"help only", "https://mergeshire.example/help", "", ""},
        {"legal pages only", "", "https://mergeshire.example/privacy", "https://mergeshire.example/terms"},
        {"no links", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* page = Open(c.help, c.privacy, c.terms);
        ASSERT_NE(page, nullptr);
        opened.clear();
        std::vector<std::string> expected;
        for (auto [row, url] : {std::pair{"Help Button", c.help}, std::pair{"Privacy Button", c.privacy},
                                std::pair{"Terms Button", c.terms}}) {
            EXPECT_EQ(Shown(row), !url.empty()) << row;
            if (url.empty()) continue;
            const int sounds = Sounds();
            EXPECT_TRUE(Tap(row)["ok"]) << row;
            EXPECT_EQ(Sounds(), sounds + 1) << row;
            expected.push_back(url);
        }
        EXPECT_EQ(opened, expected);
    }
}

TEST_F(SettingsPageTest, ALinkRowWithoutALinkDoesNothingEvenWhenShown) {
    Open("", "", "");
    for (const char* row : {"Help Button", "Privacy Button", "Terms Button"}) {
        Row(row)->SetActive(true);
        app.RunFrames(2);
        const int sounds = Sounds();
        Row(row)->GetComponent<SettingsButtonBase>()->OnClick();
        EXPECT_EQ(Sounds(), sounds) << row;
    }
    // The legal rows hide themselves again when they start without a link.
    EXPECT_FALSE(Shown("Privacy Button"));
    EXPECT_FALSE(Shown("Terms Button"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(SettingsPageTest, RestoreSaysPurchasesComeBackAtSignInThroughTheTipOrANotice) {
    Open("", "", "");
    ASSERT_TRUE(Shown("Restore Button"));
    // Without the host's tip display the page shows its own notice.
    const int sounds = Sounds();
    EXPECT_TRUE(Tap("Restore Button")["ok"]);
    EXPECT_EQ(Sounds(), sounds + 1);
    ASSERT_NE(FloatingTextController::instance, nullptr);
    const auto& notices = FloatingTextController::instance->notices();
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [](const Notice& n) { return n.Text == SettingsRestoreButton::Tip; }),
              1);

    std::vector<std::string> tips;
    UISettings::showTip = [&](const std::string& text) { tips.push_back(text); };
    EXPECT_TRUE(Tap("Restore Button")["ok"]);
    EXPECT_EQ(tips, std::vector<std::string>{"Purchases are restored each time you sign in"});
    EXPECT_TRUE(opened.empty());
}

TEST_F(SettingsPageTest, SignOutShowsWithItsHookGrowsThePanelAndCannotRunTwice) {
    auto* page = Open("https://mergeshire.example/help", "", "");
    EXPECT_FALSE(Shown("Sign Out Button"));
    const float height = page->ComputePanelHeight();

    // Set while the page is open: the row appears and the panel makes room for it.
    int calls = 0;
    bool running = false;
    UISettings::signOut = [&] {
        ++calls;
        running = true;
    };
    UISettings::signOutRunning = [&] { return running; };
    app.RunFrames(2);
    ASSERT_TRUE(Shown("Sign Out Button"));
    const float rowHeight = engine::ui::RectTransform::Of(Row("Sign Out Button"))->sizeDelta.y;
    EXPECT_FLOAT_EQ(page->ComputePanelHeight(), height + rowHeight);
    EXPECT_TRUE(Interactable("Sign Out Button"));

    const int sounds = Sounds();
    EXPECT_TRUE(Tap("Sign Out Button")["ok"]);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Sounds(), sounds + 1);
    app.RunFrames(5);
    EXPECT_FALSE(Interactable("Sign Out Button"));
    // Taps and direct clicks while it runs start nothing.
    EXPECT_TRUE(Tap("Sign Out Button")["ok"]);
    Row("Sign Out Button")->GetComponent<SettingsSignOutButton>()->OnClick();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Sounds(), sounds + 1);

    // The sign-out stopped and the player is still in: the row works again.
    running = false;
    app.RunFrames(1);
    EXPECT_TRUE(Interactable("Sign Out Button"));
    EXPECT_TRUE(Tap("Sign Out Button")["ok"]);
    EXPECT_EQ(calls, 2);

    // A sign-out refused on the spot never reports itself running: the row comes back next frame.
    running = false;
    UISettings::signOut = [&] { ++calls; };
    app.RunFrames(1);
    EXPECT_TRUE(Tap("Sign Out Button")["ok"]);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(Interactable("Sign Out Button"));

    UISettings::signOut = nullptr;
    app.RunFrames(2);
    EXPECT_FALSE(Shown("Sign Out Button"));
    EXPECT_FLOAT_EQ(page->ComputePanelHeight(), height);
}

}  // namespace
}  // namespace game
