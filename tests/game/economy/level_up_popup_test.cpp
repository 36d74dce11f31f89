// The level-up popup and the header's level badge over the game scene: levels gained in one
// grant are shown one after another in one popup-queue turn, each level's coins and energy are
// paid when its popup closes and only then fly, a popup that goes away leaves them owed, and the
// badge catches up with laps of its bar.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/automation/automation_state.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/ui/event_system.h"
#include "engine/ui/grid_layout_group.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widgets.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/currency_controller.h"
#include "game/economy/currency_reward.h"
#include "game/economy/economy_registration.h"
#include "game/economy/energy_controller.h"
#include "game/economy/energy_reward.h"
#include "game/economy/experience_controller.h"
#include "game/economy/rewards_map.h"
#include "game/economy/ui/experience_badge.h"
#include "game/economy/ui/ui_header.h"
#include "game/economy/ui/ui_level_up_popup.h"
#include "game/economy/ui/ui_reward_preview_item.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_map.h"
#include "game/save/save_key_registration.h"
#include "game/save/save_type_keys.h"
#include "game/scene/game_scene.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/ui_controller.h"
#include "game/ui/ui_queue_controller.h"
#include "game/ui/ui_registration.h"
#include "game/tutorial/first_start_tutorial.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::CurrencyController;
using game::CurrencyType;
using game::EnergyController;
using game::ExperienceController;
using game::UILevelUpPopup;

namespace {

std::shared_ptr<game::CurrencyReward> Coins(int32_t amount) {
    auto r = std::make_shared<game::CurrencyReward>();
    r->currencies = {{CurrencyType::Coins, amount}};
    return r;
}
std::shared_ptr<game::EnergyReward> Energy(int32_t amount) {
    auto r = std::make_shared<game::EnergyReward>();
    r->amount = amount;
    return r;
}
game::LevelThreshold Level(std::vector<std::shared_ptr<game::Reward>> rewards) {
    game::LevelThreshold level;
    for (auto& r : rewards) level.reward.rewards.push_back(std::make_shared<game::SimpleReward>(game::SimpleReward{r}));
    return level;
}

// Level 2 pays 10 coins, 3 pays 20, 4 pays 30 and 5 energy, 5 pays 40.
game::ExperienceDatabase Table() {
    game::ExperienceDatabase database;
    database.expIcon = "⭐";
    database.levels = {Level({Coins(10)}), Level({Coins(20)}), Level({Coins(30), Energy(5)}), Level({Coins(40)})};
    return database;
}

// The game scene over a save on a temp folder, 100 coins, energy at its cap of 50, the popup
// queue and the level table above; the player starts at level 1.
class LevelUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::RegisterSaveKeys();
        game::SaveKeyMap::Register<game::ExperienceSave>(std::string(game::SaveTypeKeys::kExperienceSave));
        game::SaveKeyMap::Register<game::ExperiencePendingRewardsSave>(
            std::string(game::ExperiencePendingRewardsSave::TYPE_KEY));
        game::GeneratedRewardsMap::Register();
        auto folder = dir.Path();
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner);
        owner->AddComponent<Host>()->StartRoutine(saveModule.InitAsync(owner));
        saveModule.autoSaveDelay = 0;
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);

        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 100;
        coins.icon = "🪙";
        currencyDatabase.currencies = {coins};
        currencies = std::make_unique<CurrencyController>(currencyDatabase);
        energy = std::make_unique<EnergyController>(game::EnergyData{});
        queue = std::make_unique<game::UIQueueController>();
        experience = std::make_unique<ExperienceController>(Table());

        auto& sm = engine::SceneManager::Instance();
        sm.ClearRegistrations();
        // These play the game past its first-start tutorial.
        game::FirstStartTutorial::leaveOut = true;
        sm.Register("Game", game::BuildGameScene);
        sm.LoadScene(0);
        app.RunFrames(3);
        engine::Node::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
        header = game::UIController::GetPage<game::UIHeader>();
        ASSERT_NE(header, nullptr);
        badge = header->experienceBadge;
        ASSERT_NE(badge, nullptr);
        ASSERT_TRUE(game::CurrencyCloud::instance->IsRegistered(game::ExperienceBadge::kCloudKey));
        // Each test makes the popup at the moment it needs it, so the scene's own goes.
        if (UILevelUpPopup* scenePopup = UILevelUpPopup::Instance()) engine::Node::Destroy(scenePopup->node());
        app.RunFrames(1);
        ASSERT_EQ(UILevelUpPopup::Instance(), nullptr);
    }
    void TearDown() override {
        engine::SceneManager::Instance().UnloadAll();
        app.RunFrames(1);
        experience.reset();
        queue.reset();
        currencies.reset();
        energy.reset();
        saveModule.Unload();
        app.RunFrames(1);
        game::SaveController::wrapperFactory = nullptr;
        engine::SceneManager::Instance().ClearRegistrations();
        engine::Audio::Instance().Shutdown();
        game::ResetSaveForTests();
        game::ResetEconomyForTests();
        game::ResetUiForTests();
        game::ResetCoreForTests();
    }

    // Made as the game scene makes its pages: under the interface root, prepared and hidden.
    UILevelUpPopup* MakePopup() {
        auto* popup = UILevelUpPopup::Create(game::UIController::instance->node());
        popup->PreparePage();
        popup->Init();
        return popup;
    }
    // Runs frames until `done` holds, at most `seconds` of game time; false when it never did.
    template <class F>
    bool RunUntil(F done, double seconds = 10) {
        for (int i = 0; i < static_cast<int>(seconds * 60) && !done(); ++i) app.RunFrames(1);
        return done();
    }
    // A finger on the screen, at a fraction of its width and height.
    void TapAt(float fx, float fy) {
        const engine::Vec2 screen = engine::ui::UISystem::ScreenSize();
        const engine::Vec2 at{screen.x * fx, screen.y * fy};
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerDown, at, {}});
        app.RunFrames(1);
        engine::ui::InputQueue::Push({engine::ui::InputEvent::Kind::PointerUp, at, {}});
        app.RunFrames(1);
    }
    // Grants as a zone progression step does: inside its own popup-queue turn, which comes before
    // the badge's and the popup's.
    void GrantInProgressionTurn(int32_t level, float progress) {
        game::UIQueueController::Done progressionDone;
        game::UIQueueController::Enqueue(game::UIQueuePriority::BuildingProgression,
                                         [&](game::UIQueueController::Done done) { progressionDone = std::move(done); });
        ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(progressionDone); }));
        ASSERT_TRUE(ExperienceController::GrantLevelProgress(level, progress));
        grantedTurnsQueued = LevelUpTurnsQueued();
        progressionDone();
    }
    bool SaveIsDirty() { return game::SaveController::instance->manager->defaultFile->IsDirty(); }
    static int32_t CoinBalance() { return CurrencyController::Get(CurrencyType::Coins); }
    int LevelUpTurnsQueued() const {
        int n = 0;
        for (const auto& e : queue->pending) n += e.Priority == game::UIQueuePriority::LevelUp;
        return n;
    }

    struct Host : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    game::SaveInitModule saveModule;
    game::CurrencyDatabase currencyDatabase;
    std::unique_ptr<CurrencyController> currencies;
    std::unique_ptr<EnergyController> energy;
    std::unique_ptr<game::UIQueueController> queue;
    std::unique_ptr<ExperienceController> experience;
    game::UIHeader* header = nullptr;
    game::ExperienceBadge* badge = nullptr;
    int grantedTurnsQueued = 0;
};

}  // namespace

// Three levels from one grant: one turn, three popups one after another, each level's coins
// paid once, in the frame its popup closes, with the counter catching up when the icons land.
TEST_F(LevelUpTest, LevelsOfOneGrantShowInOneTurnAndEachPaysOnceWhenItsPopupCloses) {
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(2, 0));
    ASSERT_TRUE(ExperienceController::PayLevelReward(2));
    ASSERT_TRUE(RunUntil([&] { return !badge->HasTurn(); }));
    auto* popup = MakePopup();
    ASSERT_EQ(CoinBalance(), 110);

    GrantInProgressionTurn(5, 0.1f);
    EXPECT_EQ(grantedTurnsQueued, 1) << "one turn for the three levels";
    EXPECT_EQ(popup->PendingLevels(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(ExperienceController::PendingRewardLevels(), (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(CoinBalance(), 110) << "nothing is paid before its popup closes";

    struct Step {
        int32_t level;
        int32_t coinsAfter;
        int32_t energyAfter;
        size_t entries;
    };
    const Step steps[] = {{3, 130, 50, 1}, {4, 160, 55, 2}, {5, 200, 55, 1}};
    engine::Audio::Instance().ClearRecentPlays();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.level);
        ASSERT_TRUE(RunUntil([&] { return popup->IsPageDisplayed(); }));
        EXPECT_EQ(popup->ShownLevel(), step.level);
        EXPECT_EQ(popup->levelText->text, std::to_string(step.level));
        EXPECT_EQ(popup->Entries().size(), step.entries);
        EXPECT_TRUE(popup->HoldsTurn());
        EXPECT_TRUE(queue->isBusy);
        EXPECT_TRUE(game::UIController::IsPopupOpened());
        app.RunSeconds(1.5);  // the opening plays out
        std::vector<std::string> sounds;
        for (const auto& play : engine::Audio::Instance().RecentPlays()) sounds.push_back(play.key);
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "level_up"), 1);
        EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "level_sparks"), 1);
        engine::Audio::Instance().ClearRecentPlays();
        const int32_t before = CoinBalance();
        const std::string shownBefore = header->coins->Value();

        TapAt(0.5f, 0.5f);  // on the middle of the panel: anywhere closes
        EXPECT_EQ(CoinBalance(), before) << "paid when the popup has closed, not at the tap";
        ASSERT_TRUE(RunUntil([&] { return CoinBalance() != before; }, 1));
        // The frame of the close: paid and saved, struck off, the next level already up.
        EXPECT_EQ(CoinBalance(), step.coinsAfter);
        EXPECT_EQ(EnergyController::Current(), step.energyAfter);
        EXPECT_TRUE(SaveIsDirty());
        const auto owed = ExperienceController::PendingRewardLevels();
        EXPECT_EQ(std::count(owed.begin(), owed.end(), step.level), 0);
        EXPECT_EQ(header->coins->Value(), shownBefore) << "the counter waits for the icons";
        ASSERT_TRUE(RunUntil([&] { return !header->coins->IsHeld(); }, 3));
        EXPECT_EQ(header->coins->Value(), std::to_string(step.coinsAfter));
    }
    EXPECT_FALSE(popup->IsPageDisplayed());
    EXPECT_FALSE(popup->HasTurn());
    EXPECT_FALSE(popup->HoldsTurn());
    app.RunFrames(2);
    EXPECT_FALSE(queue->isBusy) << "the turn ends after the third popup";
    EXPECT_FALSE(game::UIController::IsPopupOpened());
    EXPECT_TRUE(ExperienceController::PendingRewardLevels().empty());
    app.RunSeconds(3);
    EXPECT_EQ(CoinBalance(), 200) << "each level paid once";
}

// A popup destroyed while it holds the turn gives the turn back and pays nothing; what it had
// not paid stays owed, and the next start pays it once.
TEST_F(LevelUpTest, APopupDestroyedWhileHoldingTheTurnEndsItAndLeavesItsLevelsOwed) {
    auto* popup = MakePopup();
    GrantInProgressionTurn(3, 0);
    ASSERT_TRUE(RunUntil([&] { return popup->IsPageDisplayed(); }));
    ASSERT_EQ(popup->ShownLevel(), 2);
    ASSERT_TRUE(popup->HoldsTurn());
    // Another grant lands while the first level is on screen: it joins the turn.
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(4, 0));
    EXPECT_EQ(popup->PendingLevels(), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(LevelUpTurnsQueued(), 0);

    engine::Node::Destroy(popup->node());
    // The badge's turn for the second grant follows, and then the queue is free.
    EXPECT_TRUE(RunUntil([&] { return !queue->isBusy; }, 5)) << "the turn went with the popup";
    EXPECT_FALSE(game::UIController::IsPopupOpened());
    EXPECT_EQ(ExperienceController::PendingRewardLevels(), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_EQ(CoinBalance(), 100);
    EXPECT_EQ(game::UILevelUpPopup::Instance(), nullptr);

    // A later level with no popup to listen changes nothing of that.
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(5, 0));
    app.RunSeconds(3);
    EXPECT_EQ(CoinBalance(), 100);

    experience.reset();
    experience = std::make_unique<ExperienceController>(Table());
    EXPECT_EQ(CoinBalance(), 200);
    EXPECT_TRUE(ExperienceController::PendingRewardLevels().empty());
}

// Under 7 previews the grid has large cells at full size, from 7 small ones at 0.8; a level
// without a bundle shows an empty grid and its tap closes at once.
TEST_F(LevelUpTest, TheGridSizesItsCellsByTheNumberOfPreviews) {
    struct Case {
        size_t previews;
        engine::Vec2 cell;
        float scale;
    };
    const Case cases[] = {{2, {300, 300}, 1}, {6, {300, 300}, 1}, {7, {200, 200}, 0.8f}};
    game::ExperienceDatabase database;
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<game::Reward>> rewards;
        for (size_t i = 0; i < c.previews; ++i) rewards.push_back(Energy(static_cast<int32_t>(i + 1)));
        database.levels.push_back(Level(rewards));
    }
    experience.reset();
    experience = std::make_unique<ExperienceController>(database);
    auto* popup = MakePopup();
    GrantInProgressionTurn(4, 0);
    int32_t level = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previews);
        ASSERT_TRUE(RunUntil([&] { return popup->IsPageDisplayed() && popup->ShownLevel() == level; }));
        ++level;
        ASSERT_EQ(popup->Entries().size(), c.previews);
        EXPECT_EQ(popup->grid->cellSize.x, c.cell.x);
        EXPECT_EQ(popup->grid->cellSize.y, c.cell.y);
        EXPECT_FLOAT_EQ(popup->ItemScale(), c.scale);
        for (const auto& entry : popup->Entries())
            EXPECT_FLOAT_EQ(engine::ui::RectTransform::Of(entry.item->node())->localScale.x, c.scale);
        EXPECT_EQ(popup->Entries().back().item->text->text, "+" + std::to_string(c.previews));
        popup->Close();
    }
    ASSERT_TRUE(RunUntil([&] { return !popup->HasTurn(); }));

    // No table: the level has no bundle.
    engine::Node::Destroy(popup->node());
    app.RunFrames(1);
    experience.reset();
    experience = std::make_unique<ExperienceController>(game::ExperienceDatabase{});
    popup = MakePopup();
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(5, 0));
    ASSERT_TRUE(RunUntil([&] { return popup->IsPageDisplayed() && popup->ShownLevel() == 5; }));
    EXPECT_TRUE(popup->Entries().empty());
    popup->Close();
    EXPECT_EQ(popup->ShownLevel(), 0) << "nothing to fade out";
    EXPECT_FALSE(popup->IsPageDisplayed());
    EXPECT_FALSE(popup->HasTurn());
}

// The background is a node automation can tap, and the "levelUp" section tells what is shown.
TEST_F(LevelUpTest, AutomationSeesThePopupAndTapsItsBackground) {
    game::RegisterLevelUpAutomation();
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(3, 0));
    auto* popup = MakePopup();
    GrantInProgressionTurn(4, 0);
    ASSERT_TRUE(RunUntil([&] { return popup->IsPageDisplayed() && popup->ShownLevel() == 4; }));
    const auto state = engine::automation::AutomationState::Snapshot();
    ASSERT_TRUE(state.contains("levelUp")) << state.dump();
    const auto& section = state["levelUp"];
    EXPECT_EQ(section["shown"], true);
    EXPECT_EQ(section["level"], 4);
    EXPECT_EQ(section["rewards"].size(), 2u) << section.dump();
    EXPECT_EQ(section["rewards"][0]["type"], "CurrencyReward");
    EXPECT_EQ(section["rewards"][0]["text"], "30");
    EXPECT_EQ(section["rewards"][1]["text"], "+5");

    // What a tap on the background's node hits is the background, wherever the panel is.
    const std::string path = section["background"];
    engine::Node* background = engine::SceneManager::Instance().FindNode(path);
    ASSERT_EQ(background, popup->backgroundImage->node()) << path;
    engine::ui::UISystem::Layout();
    const engine::Vec2 center = engine::ui::RectTransform::Of(background)->worldRect().Center() *
                                engine::ui::UISystem::ScaleOf(background);
    const engine::ui::Graphic* hit = engine::ui::UISystem::Raycast(center, nullptr);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->node(), background) << hit->node()->Path();
    engine::automation::AutomationState::Unregister("levelUp");
}

// Displayed 2, new level 4: two laps of the bar, then the text 4 and the new bar; the turn
// waits for the cloud and the bar. A badge switched off mid-turn shows where it was going and
// gives the turn back.
TEST_F(LevelUpTest, TheBadgePlaysALapPerLevelGainedAndSnapsToItsEndWhenSwitchedOff) {
    GrantInProgressionTurn(2, 0.5f);
    ASSERT_TRUE(RunUntil([&] { return !badge->HasTurn(); }));
    ASSERT_EQ(badge->levelText->text, "2");
    ASSERT_FLOAT_EQ(badge->fillBar->fillAmount, 0.5f);

    GrantInProgressionTurn(4, 0.25f);
    EXPECT_EQ(badge->levelText->text, "2") << "the badge waits for its turn";
    std::vector<std::string> texts{badge->levelText->text};
    bool cloudFlew = false;
    for (int i = 0; i < 600 && badge->HasTurn(); ++i) {
        app.RunFrames(1);
        if (texts.back() != badge->levelText->text) texts.push_back(badge->levelText->text);
        cloudFlew |= !game::CurrencyCloud::instance->ActiveClouds().empty();
    }
    EXPECT_FALSE(badge->HasTurn());
    EXPECT_EQ(texts, (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_FLOAT_EQ(badge->fillBar->fillAmount, 0.25f);
    EXPECT_TRUE(cloudFlew);
    app.RunFrames(1);
    EXPECT_FALSE(queue->isBusy);

    ASSERT_TRUE(ExperienceController::GrantLevelProgress(7, 0.75f));
    ASSERT_TRUE(RunUntil([&] { return badge->IsPlaying(); }));
    app.RunSeconds(0.2);
    ASSERT_TRUE(badge->IsPlaying());
    badge->node()->SetActive(false);
    EXPECT_EQ(badge->levelText->text, "7");
    EXPECT_FLOAT_EQ(badge->fillBar->fillAmount, 0.75f);
    app.RunFrames(2);
    EXPECT_FALSE(queue->isBusy);
    badge->node()->SetActive(true);
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(8, 0));
    ASSERT_TRUE(RunUntil([&] { return !badge->HasTurn(); }));
    EXPECT_EQ(badge->levelText->text, "8");

    // With no popup queue there is nothing to wait for: the badge shows the level at once.
    queue.reset();
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(9, 0.4f));
    EXPECT_EQ(badge->levelText->text, "9");
    EXPECT_FLOAT_EQ(badge->fillBar->fillAmount, 0.4f);
}

// A picture of the popup at level 3 with two rewards over the header, for a look by eye; kept
// in MERGESHIRE_SCREENSHOT_DIR when set.
TEST(LevelUpRender, ThePopupAtLevelThreeWithTwoRewards) {
    test_support::LogCapture log;
    test_support::HeadlessApp app{{.width = 540, .height = 960, .fixedStep = 1.0 / 60.0}};
    app.LoadEmptyScene();
    game::LoadUiLook(MERGESHIRE_SOURCE_ASSETS);
    game::GeneratedRewardsMap::Register();
    game::Currency coins;
    coins.currencyType = CurrencyType::Coins;
    coins.defaultAmount = 100;
    coins.icon = "🪙";
    game::CurrencyDatabase currencyDatabase;
    currencyDatabase.currencies = {coins};
    CurrencyController currencies(currencyDatabase);
    EnergyController energy{game::EnergyData{}};
    game::ExperienceDatabase database = Table();
    database.levels[1] = Level({Coins(250), Energy(20)});
    ExperienceController experience(database);
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(2, 0.6f));

    engine::Node* ui = engine::ui::CreateCanvas("UI", 0);
    auto* controller = ui->AddComponent<game::UIController>();
    game::UIHeader::Create(ui);
    auto* popup = UILevelUpPopup::Create(ui);
    controller->Init();
    controller->InitPages();
    game::UIController::ShowPage<game::UIHeader>();
    app.RunSeconds(0.5);

    test_support::TempDir dir("level_up");
    const char* keep = std::getenv("MERGESHIRE_SCREENSHOT_DIR");
    const std::filesystem::path folder = keep ? std::filesystem::path(keep) : dir.Path();
    auto shoot = [&](const char* name) {
        const std::filesystem::path file = folder / name;
        std::string error;
        ASSERT_TRUE(app.app().Screenshot(file, &error)) << error;
        std::cout << "picture: " << file.string() << std::endl;
        SDL_Surface* shot = IMG_Load(file.string().c_str());
        ASSERT_NE(shot, nullptr) << IMG_GetError();
        EXPECT_EQ(shot->w, 540);
        SDL_FreeSurface(shot);
    };
    shoot("header_level_2.png");
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(3, 0.2f));
    app.RunSeconds(2);
    ASSERT_TRUE(popup->IsPageDisplayed());
    ASSERT_EQ(popup->ShownLevel(), 3);
    shoot("level_up.png");

    engine::Node::Destroy(ui);
    app.RunFrames(1);
    game::ResetEconomyForTests();
    game::ResetUiForTests();
    game::ResetCoreForTests();
}
