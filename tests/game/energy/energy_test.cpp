// Energy: the balance and its saved form, offline catch-up, the regeneration runner, the header
// counter and the recovery popup.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/boot/game_scene.h"
#include "game/economy/currency_controller.h"
#include "game/economy/energy_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/pages/energy_ui_panel.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/ui/pages/ui_header.h"
#include "game/ui/pages/ui_recover_energy.h"
#include "game/ui/ui_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::EnergyController;
using game::EnergyUIPanel;
using game::UIRecoverEnergy;

namespace {

// 2026-01-01T00:00:00Z, where the headless clock starts, in the saved packed form:
// 100 ns ticks since 0001-01-01 plus the UTC kind in bit 62.
constexpr int64_t kStartPacked = 639'028'224'000'000'000 + 4'611'686'018'427'387'904;

// A save controller over a temp folder and the energy module on a start-up object, both
// restartable as if the game were closed and opened again.
class EnergyTest : public ::testing::Test {
protected:
    void SetUp() override {
        game::RegisterSaveKeys();
        auto folder = dir.Path();
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        std::ofstream(dir / "energy.json") << R"({"maxEnergy": 50, "regenIntervalSeconds": 120,
            "freeEnergyAmount": 100, "paidEnergyAmount": 100, "paidEnergyCostGems": 100})";
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner);
        host = owner->AddComponent<Host>();
        Start();
    }
    void TearDown() override {
        Stop();
        game::SaveController::wrapperFactory = nullptr;
        engine::SceneManager::Instance().ClearRegistrations();
        engine::Audio::Instance().Shutdown();
        EnergyUIPanel::SetAddButtonLocked(false);
        UIRecoverEnergy::openStoreOverlay = nullptr;
    }

    void Start() {
        saveModule = std::make_unique<game::SaveInitModule>();
        saveModule->autoSaveDelay = 0;
        host->StartRoutine(saveModule->InitAsync(owner));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        energyModule = std::make_unique<game::EnergyInitModule>();
        energyModule->dataFile = (dir / "energy.json").string();
        host->StartRoutine(energyModule->InitAsync(owner));
        ASSERT_TRUE(EnergyController::IsInitialized());
    }
    void Stop() {
        if (game::SaveController::instance) game::SaveController::Save(true, false);
        if (energyModule) energyModule->Unload();
        if (saveModule) saveModule->Unload();
        energyModule.reset();
        saveModule.reset();
        app.RunFrames(1);
    }
    // Quits, leaves the game closed for `seconds` of wall-clock time, and starts again.
    void Reopen(double seconds) {
        Stop();
        app.clock().AdvanceUtc(seconds);
        Start();
    }
    std::string SaveText() {
        game::SaveController::Save(true, false);
        std::string text;
        EXPECT_TRUE(engine::FileSystem::Real()->ReadAll(dir / "save.save", text).Ok());
        return text;
    }
    static game::ResourcesSave& Saved() {
        return *game::SaveController::GetSaveObject<game::ResourcesSave>("Resources");
    }
    int64_t NowPacked() { return game::ResourcesSave::PackUtc(engine::Time::UtcNowUnixMillis()); }

    struct Host : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    Host* host = nullptr;
    std::unique_ptr<game::SaveInitModule> saveModule;
    std::unique_ptr<game::EnergyInitModule> energyModule;
};

}  // namespace

TEST_F(EnergyTest, AFirstStartIsFullAndStoresTheTimeAsPackedUtcTicks) {
    EXPECT_EQ(EnergyController::Current(), 50);
    EXPECT_EQ(EnergyController::Max(), 50);
    EXPECT_EQ(game::ResourcesSave::PackUtc(1'767'225'600'000), kStartPacked);
    // The start-up frames moved the clock a little past the start.
    const int64_t packed = kStartPacked + (engine::Time::UtcNowUnixMillis() - 1'767'225'600'000) * 10'000;
    const std::string text = SaveText();
    const std::string expected = R"({\"Energy\":50,\"EnergyTimestampBinary\":)" + std::to_string(packed) +
                                 R"(,\"IsEnergyFirstTimeFree\":true})";
    EXPECT_NE(text.find(R"("key":"Resources","json":")" + expected), std::string::npos) << text;
}

TEST_F(EnergyTest, ClosedTimeAddsOnePointPerWholeIntervalUpToTheCap) {
    struct Case {
        int32_t energy;
        double closedSeconds;
        int32_t expected;
        bool stamped;  // the catch-up moved the timestamp to now
    };
    const Case cases[] = {
        {10, 1000, 18, true},   // 8 whole intervals; the 40 s left over are dropped
        {10, 119, 10, false},   // not one interval yet
        {45, 3600, 50, true},   // capped
        {60, 3600, 60, false},  // above the cap nothing regenerates and nothing is taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.energy);
        EnergyController::Set(c.energy);
        const int64_t before = Saved().EnergyTimestampBinary;
        Reopen(c.closedSeconds);
        EXPECT_EQ(EnergyController::Current(), c.expected);
        EXPECT_EQ(Saved().EnergyTimestampBinary, c.stamped ? NowPacked() : before);
        if (c.stamped && c.expected < 50) {
            EXPECT_FLOAT_EQ(EnergyController::GetSecondsUntilNext(), 120);
        }
    }
}

TEST(EnergyTimeText, ShowsHoursOnlyWhenThereAreSome) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},         {59, "00:59"},     {95, "01:35"},       {94.2, "01:35"},      {3599, "59:59"},
        {3600, "1:00:00"},    {6000, "1:40:00"}, {86399, "23:59:59"}, {90000, "1:00:00"},  {-3, "00:00"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(EnergyUIPanel::FormatTime(seconds), text) << seconds;
}

TEST_F(EnergyTest, SpendingAndAddingLeaveTheTimestampAlone) {
    std::vector<std::pair<int32_t, int32_t>> events;
    auto token = EnergyController::OnEnergyChanged.Subscribe([&](int32_t c, int32_t m) { events.emplace_back(c, m); });
    const int64_t stamp = NowPacked();
    app.clock().AdvanceUtc(30);

    EnergyController::Set(0);
    EXPECT_FALSE(EnergyController::TrySpend(1));
    EXPECT_EQ(EnergyController::Current(), 0);
    EnergyController::Set(45);
    EXPECT_TRUE(EnergyController::TrySpend(45));
    EnergyController::Set(45);
    EnergyController::Add(10);
    EXPECT_EQ(EnergyController::Current(), 50);
    EnergyController::Add(10, true);
    EXPECT_EQ(EnergyController::Current(), 60);
    EnergyController::Add(5);  // a capped gain above the cap keeps what is there
    EXPECT_EQ(EnergyController::Current(), 60);

    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 50},  {45, 50}, {0, 50},
                                                               {45, 50}, {50, 50}, {60, 50}, {60, 50}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(Saved().EnergyTimestampBinary, stamp);
    EXPECT_EQ(Saved().Energy, 60);
    EnergyController::OnEnergyChanged.Unsubscribe(token);
}

TEST_F(EnergyTest, TheRunnerRegeneratesOnRealTimeAndWaitsAFullIntervalAfterFallingBelowTheCap) {
    EnergyController::Set(48);
    app.RunSeconds(119);
    EXPECT_EQ(EnergyController::Current(), 48);
    app.RunSeconds(2);
    EXPECT_EQ(EnergyController::Current(), 49);
    engine::Time::timeScale = 0;  // a paused game still regenerates
    app.RunSeconds(120);
    engine::Time::timeScale = 1;
    EXPECT_EQ(EnergyController::Current(), 50);
    app.RunSeconds(300);
    EXPECT_EQ(EnergyController::Current(), 50);
    ASSERT_TRUE(EnergyController::TrySpend(1));
    app.RunSeconds(118);
    EXPECT_EQ(EnergyController::Current(), 49);
    app.RunSeconds(3);
    EXPECT_EQ(EnergyController::Current(), 50);
}

TEST_F(EnergyTest, ComingBackFromTheBackgroundCatchesUpAndRestartsTheTimer) {
    EnergyController::Set(10);
    app.RunSeconds(60);  // half an interval since the first-start stamp
    app.app().SetPaused(true);
    app.clock().AdvanceUtc(300);  // the frame loop stands still in the background; the wall clock does not
    app.app().SetPaused(false);
    // 360 s since the last step: three points; the 0 s left over start a fresh interval.
    EXPECT_EQ(EnergyController::Current(), 13);
    EXPECT_FLOAT_EQ(EnergyController::GetSecondsUntilNext(), 120);
    app.RunSeconds(119);
    EXPECT_EQ(EnergyController::Current(), 13);
    app.RunSeconds(2);
    EXPECT_EQ(EnergyController::Current(), 14);

    // Regaining focus resynchronises the same way.
    app.app().SetFocused(false);
    app.clock().AdvanceUtc(250);
    app.app().SetFocused(true);
    EXPECT_EQ(EnergyController::Current(), 16);
}

TEST_F(EnergyTest, AClockTurnedBackGivesNothingAndWaitsBetweenOneAndTwoIntervals) {
    EnergyController::Set(10);
    Reopen(-500);
    EXPECT_EQ(EnergyController::Current(), 10);
    // 500 s before the last step (less the few frames of the restart): the remainder is -20 s,
    // so the wait is 120 - (-20).
    EXPECT_NEAR(EnergyController::GetSecondsUntilNext(), 140, 0.2);
    EXPECT_NEAR(EnergyController::GetSecondsUntilFull(), 140 + 120 * 39, 0.2);
    app.RunSeconds(139);
    EXPECT_EQ(EnergyController::Current(), 10);
    app.RunSeconds(2);
    EXPECT_EQ(EnergyController::Current(), 11);
}

TEST_F(EnergyTest, BadConfigurationFallsBackToTheDefaultsWithAnError) {
    std::ofstream(dir / "energy.json", std::ios::trunc) << R"({"maxEnergy": 80, "regenIntervalSeconds": 0})";
    Reopen(0);
    EXPECT_EQ(EnergyController::Max(), 50);
    EXPECT_EQ(EnergyController::RegenIntervalSeconds(), 120);
    ASSERT_EQ(log.PlatformErrors("[EnergyController]: ").size(), 1u);
    EXPECT_NE(log.PlatformErrors("[EnergyController]: ")[0].find(
                  "\"regenIntervalSeconds\" must be an integer of at least 1"),
              std::string::npos);
}

TEST(EnergyControllerAlone, WithoutAControllerReadsAreEmptyAndChangesDoNothing) {
    test_support::LogCapture log;
    EXPECT_EQ(EnergyController::Current(), 0);
    EXPECT_EQ(EnergyController::Max(), 0);
    EXPECT_EQ(EnergyController::GetSecondsUntilNext(), 0);
    EnergyController::Add(5);
    EnergyController::Tick();
    EXPECT_EQ(EnergyController::Current(), 0);
    EXPECT_FALSE(EnergyController::TrySpend(1));
    EXPECT_EQ(log.PlatformErrors("[EnergyController]: Not initialized.").size(), 1u);
}

namespace {

// The game scene over the same modules, with gems to pay with.
class RecoverEnergyTest : public EnergyTest {
protected:
    void SetUp() override {
        EnergyTest::SetUp();
        game::Currency gems;
        gems.currencyType = game::CurrencyType::Gems;
        gems.defaultAmount = 99;
        database.currencies = {gems};
        currencies = std::make_unique<game::CurrencyController>(database);
        auto& sm = engine::SceneManager::Instance();
        sm.ClearRegistrations();
        sm.Register("Game", game::BuildGameScene);
        sm.LoadScene(0);
        app.RunFrames(3);
        header = game::UIController::GetPage<game::UIHeader>();
        ASSERT_NE(header, nullptr);
        panel = header->energy->node()->GetComponent<EnergyUIPanel>();
        ASSERT_NE(panel, nullptr);
    }
    void TearDown() override {
        engine::SceneManager::Instance().UnloadAll();
        app.RunFrames(1);
        currencies.reset();
        EnergyTest::TearDown();
    }
    UIRecoverEnergy* OpenPopup() {
        auto* page = game::UIController::ShowPage<UIRecoverEnergy>();
        app.RunSeconds(0.5);
        return page;
    }
    static bool Shown(engine::ui::Button* b) { return b->node()->activeInHierarchy(); }
    static std::string Label(engine::ui::Button* b) {
        return b->node()->Find("Label")->GetComponent<engine::ui::Text>()->text;
    }
    static bool PopupShown() {
        return game::UIController::HasPage<UIRecoverEnergy>() && game::UIController::IsDisplayed<UIRecoverEnergy>();
    }
    static int Plays(std::string_view key) {
        int n = 0;
        for (const auto& p : engine::Audio::Instance().RecentPlays()) n += p.key == key;
        return n;
    }

    game::CurrencyDatabase database;
    std::unique_ptr<game::CurrencyController> currencies;
    game::UIHeader* header = nullptr;
    EnergyUIPanel* panel = nullptr;
};

}  // namespace

TEST_F(RecoverEnergyTest, TheCounterShowsTheBalanceAndTheTimerAndThePlusOnlyBelowTheCap) {
    auto* timer = panel->timerText->node()->parent();
    EXPECT_EQ(header->energy->Value(), "50");
    EXPECT_FALSE(panel->addButton->node()->activeSelf());
    EXPECT_FALSE(timer->activeSelf());
    ASSERT_NE(game::CurrencyCloud::instance, nullptr);
    EXPECT_TRUE(game::CurrencyCloud::instance->IsRegistered(EnergyUIPanel::CLOUD_KEY));

    // 49 of 50 with the last step 30 s ago.
    app.clock().Advance(30);
    EnergyController::Set(49);
    EXPECT_EQ(header->energy->Value(), "49");
    EXPECT_TRUE(panel->addButton->node()->activeSelf());
    EXPECT_TRUE(timer->activeSelf());
    EXPECT_EQ(panel->timerText->text, "01:30");
    auto* popup = OpenPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->recoverText->text, "You'll recover 1 in 01:30");
    // The timer follows real time.
    app.RunSeconds(10);
    EXPECT_EQ(panel->timerText->text, "01:20");

    EnergyController::Set(0);
    app.RunSeconds(1);
    EXPECT_EQ(popup->recoverText->text.rfind("You'll recover 50 in 1:39:", 0), 0u) << popup->recoverText->text;
    EnergyController::Set(50);
    app.RunSeconds(1);
    EXPECT_EQ(popup->recoverText->text, "Energy is full");
    EXPECT_FALSE(timer->activeSelf());
}

TEST_F(RecoverEnergyTest, TheFirstRecoveryIsFreeAndLaterOnesCostGemsUnlessThereAreTooFew) {
    int storeOpened = 0;
    UIRecoverEnergy::openStoreOverlay = [&] { ++storeOpened; };
    EnergyController::Set(20);
    panel->addButton->onClick.Invoke();
    app.RunSeconds(0.5);
    ASSERT_TRUE(PopupShown());
    auto* popup = game::UIController::GetPage<UIRecoverEnergy>();
    EXPECT_TRUE(Shown(popup->freeButton));
    EXPECT_FALSE(Shown(popup->paidButton));

    popup->freeButton->onClick.Invoke();
    app.RunSeconds(0.5);
    EXPECT_FALSE(PopupShown());
    EXPECT_EQ(EnergyController::Current(), 120);
    EXPECT_FALSE(EnergyController::IsEnergyFirstTimeFree());
    EXPECT_EQ(Plays("energy_restore"), 1);
    EXPECT_FALSE(panel->addButton->node()->activeSelf());
    EXPECT_FALSE(panel->timerText->node()->parent()->activeSelf());
    // Above the cap nothing regenerates.
    app.RunSeconds(125);
    EXPECT_EQ(EnergyController::Current(), 120);

    // A tutorial's lock keeps the popup shut.
    EnergyController::Set(10);
    EnergyUIPanel::SetAddButtonLocked(true);
    panel->addButton->onClick.Invoke();
    app.RunSeconds(0.5);
    EXPECT_FALSE(PopupShown());
    EnergyUIPanel::SetAddButtonLocked(false);

    popup = OpenPopup();
    EXPECT_FALSE(Shown(popup->freeButton));
    ASSERT_TRUE(Shown(popup->paidButton));
    EXPECT_EQ(Label(popup->paidButton), "<sprite name=Gems>100");
    // 99 gems for a price of 100: the store is offered and nothing else changes.
    popup->paidButton->onClick.Invoke();
    app.RunSeconds(0.5);
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(storeOpened, 1);
    EXPECT_EQ(EnergyController::Current(), 10);
    EXPECT_EQ(game::CurrencyController::Get(game::CurrencyType::Gems), 99);
    EXPECT_EQ(Plays("energy_restore"), 1);
    // Without a store, the popup just stays.
    UIRecoverEnergy::openStoreOverlay = nullptr;
    popup->paidButton->onClick.Invoke();
    EXPECT_TRUE(PopupShown());

    game::CurrencyController::Set(game::CurrencyType::Gems, 150);
    popup->paidButton->onClick.Invoke();
    app.RunSeconds(0.5);
    EXPECT_FALSE(PopupShown());
    EXPECT_EQ(game::CurrencyController::Get(game::CurrencyType::Gems), 50);
    EXPECT_EQ(EnergyController::Current(), 110);
    EXPECT_TRUE(log.Has("Energy recovered via gems"));
    const std::string text = SaveText();
    EXPECT_NE(text.find(R"(\"Energy\":110,)"), std::string::npos);
    EXPECT_NE(text.find(R"(\"IsEnergyFirstTimeFree\":false})"), std::string::npos);
}
