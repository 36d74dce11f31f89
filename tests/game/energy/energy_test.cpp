// Energy: the balance and its saved form, offline catch-up, the regeneration runner, the header
// counter and the recovery popup.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/ui/widgets.h"
#include "game/scene/game_scene.h"
#include "game/economy/currency_controller.h"
#include "game/core/content_errors.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/economy_registration.h"
#include "game/economy/energy_controller.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_registration.h"
#include "game/ui/currency_cloud.h"
#include "game/ui/floating_text_controller.h"
#include "game/economy/ui/energy_ui_panel.h"
#include "game/ui/pages/hud_widgets.h"
#include "game/economy/ui/ui_header.h"
#include "game/economy/ui/ui_recover_energy.h"
#include "game/ui/ui_controller.h"
#include "game/tutorial/first_start_tutorial.h"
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
        game::ResetEconomyForTests();
        game::ResetCoreForTests();
    }

    void Start(bool expectController = true) {
        saveModule = std::make_unique<game::SaveInitModule>();
        saveModule->autoSaveDelay = 0;
        host->StartRoutine(saveModule->InitAsync(owner));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
        energyModule = std::make_unique<game::EnergyInitModule>();
        energyModule->dataFile = (dir / "energy.json").string();
        host->StartRoutine(energyModule->InitAsync(owner));
        ASSERT_EQ(EnergyController::IsInitialized(), expectController);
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

TEST_F(EnergyTest, ClosedTimeAddsOnePointPerWholeIntervalUpToTheCapAndKeepsTheRest) {
    struct Case {
        int32_t energy;
        double closedSeconds;
        int32_t expected;
        int64_t stampMovedSeconds;  // how far the saved time of the last step moved; -1: to now
    };
    const Case cases[] = {
        {10, 1000, 18, 960},  // 8 whole intervals; the 40 s already waited count towards the 9th
        {10, 119, 10, 0},     // not one interval yet
        {45, 3600, 50, -1},   // capped
        {60, 3600, 60, 0},    // above the cap nothing regenerates and nothing is taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.energy);
        EnergyController::Set(50);
        EnergyController::Set(c.energy);  // from the cap, so the interval starts now
        const int64_t before = Saved().EnergyTimestampBinary;
        Reopen(c.closedSeconds);
        EXPECT_EQ(EnergyController::Current(), c.expected);
        EXPECT_EQ(Saved().EnergyTimestampBinary,
                  c.stampMovedSeconds < 0 ? NowPacked() : before + c.stampMovedSeconds * 10'000'000);
    }
}

TEST(EnergyTimeText, ShowsHoursOnlyWhenThereAreSome) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},         {59, "00:59"},     {95, "01:35"},       {94.2, "01:35"},      {3599, "59:59"},
        {3600, "1:00:00"},    {6000, "1:40:00"}, {86399, "23:59:59"}, {90000, "1:00:00"},  {-3, "00:00"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(EnergyUIPanel::FormatTime(seconds), text) << seconds;
}

TEST_F(EnergyTest, ChangesBelowTheCapKeepTheTimestampAndFallingFromTheCapRestartsIt) {
    std::vector<std::pair<int32_t, int32_t>> events;
    auto token = EnergyController::OnEnergyChanged.Subscribe([&](int32_t c, int32_t m) { events.emplace_back(c, m); });
    app.clock().AdvanceUtc(300);  // standing full since the first start

    EnergyController::Set(0);
    const int64_t restarted = NowPacked();
    EXPECT_EQ(Saved().EnergyTimestampBinary, restarted);
    app.clock().AdvanceUtc(30);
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
    EXPECT_EQ(Saved().EnergyTimestampBinary, restarted);

    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 50},  {45, 50}, {0, 50},
                                                               {45, 50}, {50, 50}, {60, 50}, {60, 50}};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(Saved().Energy, 60);

    // Spent from above the cap: a fresh interval from this moment.
    app.clock().AdvanceUtc(500);
    ASSERT_TRUE(EnergyController::TrySpend(11));
    EXPECT_EQ(Saved().EnergyTimestampBinary, NowPacked());
    EnergyController::OnEnergyChanged.Unsubscribe(token);
}

TEST_F(EnergyTest, TheRunnerRegeneratesWhileTheGameIsPausedAndWaitsAFullIntervalAfterFallingBelowTheCap) {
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

// One timeline through every way time passes. The timer and the points read the same saved time:
// a point arrives as the timer runs out, and time away is worth exactly its whole intervals, the
// part of an interval already waited counting towards the next point.
TEST_F(EnergyTest, EveryWayTimePassesGivesExactlyThePointsItIsWorth) {
    enum class Do { Run, Spend, AddAboveCap, Background, Unfocus, Reopen, WallClockJump };
    struct Step {
        const char* what;
        Do action;
        double value;
        int32_t energy;
        const char* timer;  // "full": no timer
    };
    const Step steps[] = {
        {"stands full", Do::Run, 300, 50, "full"},
        {"spent after standing full", Do::Spend, 20, 30, "02:00"},
        {"focus toggled at once", Do::Unfocus, 0, 30, "02:00"},
        {"paused and resumed at once", Do::Background, 0, 30, "02:00"},
        {"counts down", Do::Run, 115, 30, "00:05"},
        {"the point comes as the timer runs out", Do::Run, 5, 31, "02:00"},
        {"half an interval", Do::Run, 60, 31, "01:00"},
        {"in the background for 90 s", Do::Background, 90, 32, "01:30"},
        {"closed for 1000 s", Do::Reopen, 1000, 40, "00:50"},
        {"unfocused for 50 s", Do::Unfocus, 50, 41, "02:00"},
        {"the wall clock jumps 240 s while running", Do::WallClockJump, 240, 43, "02:00"},
        {"half an interval again", Do::Run, 60, 43, "01:00"},
        {"spent below the cap", Do::Spend, 3, 40, "01:00"},
        {"recovered above the cap", Do::AddAboveCap, 80, 120, "full"},
        {"stands above the cap", Do::Run, 500, 120, "full"},
        {"spent from above the cap", Do::Spend, 71, 49, "02:00"},
        {"closed for two hours", Do::Reopen, 7200, 50, "full"},
        {"spent one", Do::Spend, 1, 49, "02:00"},
        {"one interval later", Do::Run, 120, 50, "full"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.action) {
            case Do::Run: app.RunSeconds(step.value); break;
            case Do::Spend: ASSERT_TRUE(EnergyController::TrySpend(static_cast<int32_t>(step.value))); break;
            case Do::AddAboveCap: EnergyController::Add(static_cast<int32_t>(step.value), true); break;
            case Do::Background:
                app.app().SetPaused(true);  // no frames run in the background; the wall clock goes on
                app.clock().AdvanceUtc(step.value);
                app.app().SetPaused(false);
                break;
            case Do::Unfocus:
                app.app().SetFocused(false);
                app.clock().AdvanceUtc(step.value);
                app.app().SetFocused(true);
                break;
            case Do::Reopen: Reopen(step.value); break;
            case Do::WallClockJump:
                app.clock().AdvanceUtc(step.value);
                app.RunFrames(1);
                break;
        }
        EXPECT_EQ(EnergyController::Current(), step.energy);
        const bool full = EnergyController::Current() >= EnergyController::Max();
        EXPECT_EQ(full ? std::string("full") : EnergyUIPanel::FormatTime(EnergyController::GetSecondsUntilNext()),
                  step.timer);
    }
}

// Saved times and clocks far outside the calendar neither overflow nor pay out: a stored time the
// game cannot have written counts as now, and a clock beyond the calendar reads as its edge.
TEST_F(EnergyTest, AbsurdSavedTimesAndClocksCountFromNowWithoutOverflowing) {
    constexpr int64_t kYear40000Millis = 1'200'093'091'200'000;  // about 40000-01-01
    constexpr int64_t kYearMinus40000Millis = -1'324'456'396'800'000;
    constexpr int64_t kNoOverride = 0;
    struct Case {
        const char* what;
        int64_t stamp;         // kNoOverride: the stamp the game wrote
        int64_t clockMillis;   // kNoOverride: the clock as it runs
        int32_t expected;
        bool countsFromNow;    // the stamp was replaced by now, with a warning
    };
    const Case cases[] = {
        {"largest int64 stamp", std::numeric_limits<int64_t>::max(), kNoOverride, 10, true},
        {"smallest int64 stamp", std::numeric_limits<int64_t>::min(), kNoOverride, 10, true},
        {"stamp of year 1", game::ResourcesSave::KIND_UTC | 1, kNoOverride, 10, true},
        {"negative stamp", -1'000'000'007, kNoOverride, 10, true},
        // Time the clock says has passed is worth everything up to the cap.
        {"clock at year 40000", kNoOverride, kYear40000Millis, 50, false},
        // A clock far behind the stamp is a clock turned back.
        {"clock at year -40000", kNoOverride, kYearMinus40000Millis, 10, false},
        {"clock at year 40000, smallest stamp", std::numeric_limits<int64_t>::min(), kYear40000Millis, 10, true},
    };
    const int64_t normalMillis = engine::Time::UtcNowUnixMillis();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        app.clock().SetUtc(normalMillis);
        EnergyController::Set(50);
        EnergyController::Set(10);
        if (c.stamp != kNoOverride) Saved().EnergyTimestampBinary = c.stamp;
        game::SaveController::MarkAsSaveIsRequired();
        Stop();
        if (c.clockMillis != kNoOverride) app.clock().SetUtc(c.clockMillis);
        Start();
        app.RunFrames(2);
        EXPECT_EQ(EnergyController::Current(), c.expected);
        int64_t ticks = 0;
        EXPECT_TRUE(game::ResourcesSave::UnpackTicks(Saved().EnergyTimestampBinary, ticks));
        EXPECT_EQ(log.Find(true, 1, "[EnergyController]: The saved regeneration time").size(),
                  c.countsFromNow ? 1u : 0u);
        if (c.expected < 50) {
            const float next = EnergyController::GetSecondsUntilNext();
            EXPECT_GE(next, 119);
            EXPECT_LT(next, 240);
        }
        // The running game, the timer and spending keep working at that clock.
        ASSERT_TRUE(EnergyController::TrySpend(5));
        app.RunSeconds(1);
        EXPECT_EQ(EnergyController::Current(), c.expected - 5);
        EXPECT_LE(EnergyController::GetSecondsUntilNext(), 240);
    }
    app.clock().SetUtc(normalMillis);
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

TEST_F(EnergyTest, BadConfigurationStopsTheStartAndLeavesEnergyOut) {
    std::ofstream(dir / "energy.json", std::ios::trunc) << R"({"maxEnergy": 80, "regenIntervalSeconds": 0})";
    Stop();
    Start(false);
    // No controller on half-read settings: the start stops on the loading screen, naming the
    // member, and nothing of energy is saved meanwhile.
    EXPECT_FALSE(EnergyController::IsInitialized());
    ASSERT_EQ(game::ContentErrors::All().size(), 1u);
    EXPECT_NE(game::ContentErrors::All()[0].find("\"regenIntervalSeconds\" must be an integer of at least 1"),
              std::string::npos);
    EXPECT_EQ(log.PlatformErrors("[Content]: ").size(), 1u);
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
        // These play the game past its first-start tutorial.
        game::FirstStartTutorial::leaveOut = true;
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
    // Notices shown or waiting with that text.
    static int NoticesSaying(const std::string& text) {
        auto* texts = game::FloatingTextController::instance;
        if (!texts) return 0;
        int n = 0;
        for (const auto& notice : texts->notices()) n += notice.Text == text;
        for (const auto& notice : texts->pending()) n += notice.Text == text;
        return n;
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

    // 49 of 50, its interval started 30 s ago (falling from the cap started it; a change below
    // the cap redraws and keeps it).
    EnergyController::Set(49);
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
    EXPECT_EQ(NoticesSaying(UIRecoverEnergy::NOT_ENOUGH_GEMS_TEXT), 0);  // the store says it
    // Without a store the popup says why nothing happens, once however often it is tapped, and
    // stays open.
    UIRecoverEnergy::openStoreOverlay = nullptr;
    popup->paidButton->onClick.Invoke();
    app.RunSeconds(0.2);
    popup->paidButton->onClick.Invoke();
    app.RunSeconds(0.2);
    EXPECT_TRUE(PopupShown());
    EXPECT_EQ(NoticesSaying(UIRecoverEnergy::NOT_ENOUGH_GEMS_TEXT), 1);
    EXPECT_EQ(game::CurrencyController::Get(game::CurrencyType::Gems), 99);
    EXPECT_EQ(EnergyController::Current(), 10);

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
