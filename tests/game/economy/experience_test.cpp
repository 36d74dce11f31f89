// Levels granted by progression, the rewards each level pays and when, and the saved level.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engine/core/node.h"
#include "game/core/content_errors.h"
#include "game/core/reset_for_tests.h"
#include "game/economy/currency_controller.h"
#include "game/economy/economy_registration.h"
#include "game/economy/energy_controller.h"
#include "game/economy/experience_badge_turns.h"
#include "game/economy/experience_controller.h"
#include "game/economy/reward_reader.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/save/save_key_map.h"
#include "game/save/save_key_registration.h"
#include "game/save/save_type_keys.h"
#include "game/ui/ui_queue_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

using game::CurrencyController;
using game::CurrencyType;
using game::EnergyController;
using game::ExperienceController;

namespace {

// A reward of a kind the controller pays at the level-up itself (as it does spawners).
struct CountingReward final : game::Reward {
    // Shared by all instances, because the rewards sit in the database as plain Reward pointers;
    // SetUp sets it back to 0 so that tests don't add up.
    static inline int applied = 0;
    void ApplyReward() override { ++applied; }
    std::string_view TypeName() const override { return "CountingReward"; }
};

// Level 2: 10 coins and 5 energy; level 3: 20 coins (and, added by the fixture, a reward paid
// at once); past the table every level pays like level 3.
constexpr const char* kTable = R"({
  "expIcon": "*",
  "levels": [
    {"reward": {"rewards": [{"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Coins", "amount": 10}]}},
                            {"reward": {"type": "EnergyReward", "amount": 5}}]}},
    {"reward": {"rewards": [{"reward": {"type": "CurrencyReward", "currencies": [{"currencyType": "Coins", "amount": 20}]}},
                            null]}}
  ]
})";

// The save controller, the balances and the experience module over a temp folder, restartable
// as if the game were closed (or killed after its last save) and opened again.
class ExperienceTest : public ::testing::Test {
protected:
    // Prepares the files, the database and the save, but builds none of the economy controllers.
    // Each test picks its own start: StartRest for everything, StartExperience without balances,
    // or StartModule to go through the init module.
    void SetUp() override {
        game::RegisterSaveKeys();
        game::SaveKeyMap::Register<game::ExperienceSave>(std::string(game::SaveTypeKeys::kExperienceSave));
        game::SaveKeyMap::Register<game::ExperiencePendingRewardsSave>(
            std::string(game::ExperiencePendingRewardsSave::TYPE_KEY));
        CountingReward::applied = 0;
        auto folder = dir.Path();
        game::SaveController::wrapperFactory = [folder] { return std::make_unique<game::DefaultSaveWrapper>(folder); };
        std::ofstream(dir / "experience.json") << kTable;
        std::string error;
        ASSERT_TRUE(game::ExperienceDatabase::Load(dir / "experience.json", database, &error)) << error;
        // levels[1] is level 3, because the table begins at level 2. Levels past the table reuse
        // this entry too, so a grant from 1 to 4 applies the counting reward twice.
        database.levels[1].reward.rewards.push_back(std::make_shared<game::SimpleReward>());
        database.levels[1].reward.rewards.back()->reward = std::make_shared<CountingReward>();
        game::Currency coins;
        coins.currencyType = CurrencyType::Coins;
        coins.defaultAmount = 100;
        currencies.currencies = {coins};
        energyData.maxEnergy = 50;
        app.LoadEmptyScene();
        owner = engine::Node::Create("[Initializer]");
        // The node carries the component that runs the init routines, so it has to survive scene
        // loads.
        engine::Node::DontDestroyOnLoad(owner);
        host = owner->AddComponent<Host>();
        StartSave();
    }
    // The controllers and modules go first, while the save they use is still there; only then is
    // the static state of the economy, save and core reset for the next test.
    void TearDown() override {
        Stop();
        game::ResetEconomyForTests();
        game::ResetSaveForTests();
        game::ResetCoreForTests();
    }

    // Loading may take several frames, so frames are run until the save reports itself loaded, 30
    // at most so that a failed load can't hang the test. The loop reads SaveController::instance
    // at once, which relies on the routine having created it by the time StartRoutine returns.
    void StartSave() {
        saveModule = std::make_unique<game::SaveInitModule>();
        saveModule->autoSaveDelay = 0;
        host->StartRoutine(saveModule->InitAsync(owner));
        for (int i = 0; i < 30 && !game::SaveController::instance->manager->IsSaveLoaded; ++i) app.RunFrames(1);
    }
    // The balances come before the experience controller, because its construction pays the
    // rewards still owed from the last run. Built the other way round, it would find nothing to
    // pay into and the levels would stay owed.
    void StartRest() {
        currency = std::make_unique<CurrencyController>(currencies);
        energy = std::make_unique<EnergyController>(energyData);
        StartExperience();
    }
    void StartExperience() { experience = std::make_unique<ExperienceController>(database); }
    // Lets the module read the table from disk itself. The fixture's own database isn't used here,
    // so the counting reward added in SetUp is absent.
    void StartModule() {
        experienceModule = std::make_unique<game::ExperienceInitModule>();
        experienceModule->databaseFile = (dir / "experience.json").string();
        host->StartRoutine(experienceModule->InitAsync(owner));
    }
    void Start() {
        StartSave();
        StartRest();
    }
    // Whatever was marked is on disk (the frame's flush ran), then the process is gone.
    void Stop() {
        // Checks for each part before using it, because a test may have started only some of them.
        // The save is written first, while the save controller still exists, and the rest goes in
        // the reverse order of starting.
        if (game::SaveController::instance) game::SaveController::Save(true, false);
        if (experienceModule) experienceModule->Unload();
        experienceModule.reset();
        experience.reset();
        energy.reset();
        currency.reset();
        if (saveModule) saveModule->Unload();
        saveModule.reset();
        app.RunFrames(1);
    }
    // Only what reached the file survives: all controllers and modules are built anew over the
    // same folder.
    void Restart() {
        Stop();
        Start();
    }
    static int32_t Coins() { return CurrencyController::Get(CurrencyType::Coins); }

    struct Host : engine::Component {};
    test_support::LogCapture log;
    test_support::TempDir dir;
    test_support::HeadlessApp app;
    engine::Node* owner = nullptr;
    Host* host = nullptr;
    game::CurrencyDatabase currencies;
    game::EnergyData energyData;
    std::unique_ptr<game::SaveInitModule> saveModule;
    std::unique_ptr<CurrencyController> currency;
    std::unique_ptr<EnergyController> energy;
    // Declared before the controller built from it, so it is destroyed after that controller.
    game::ExperienceDatabase database;
    std::unique_ptr<ExperienceController> experience;
    std::unique_ptr<game::ExperienceInitModule> experienceModule;
};

}  // namespace

// Follows one grant from level 1 to 4 through its events, the owed list and the payments, and then
// checks that a restart keeps the level and pays nothing twice.
TEST_F(ExperienceTest, AGrantAcrossLevelsRaisesEachLevelOnceAndOwesItsCoinsAndEnergyUntilPaid) {
    StartRest();
    ASSERT_TRUE(ExperienceController::IsInitialized());
    const int32_t energyBefore = EnergyController::Current();
    std::vector<std::pair<int32_t, const game::RewardBundle*>> ups;
    std::vector<int32_t> levelSeenByListener;
    ExperienceController::OnLevelUp.Subscribe([&](int32_t level, const game::RewardBundle* bundle) {
        ups.emplace_back(level, bundle);
        levelSeenByListener.push_back(ExperienceController::CurrentLevel());
    });
    int progressChanged = 0;
    ExperienceController::OnProgressChanged.Subscribe([&] { ++progressChanged; });

    ASSERT_TRUE(ExperienceController::GrantLevelProgress(4, 0.25f));
    ASSERT_EQ(ups.size(), 3u);
    EXPECT_EQ(ups[0].first, 2);
    EXPECT_EQ(ups[1].first, 3);
    EXPECT_EQ(ups[2].first, 4);
    EXPECT_EQ(ups[2].second, ups[1].second) << "past the table a level reuses the last entry";
    // Listeners run before the stored level moves, so all three calls still read level 1. A
    // listener has to use the level it is given, not CurrentLevel().
    EXPECT_EQ(levelSeenByListener, (std::vector<int32_t>{1, 1, 1}));
    // One grant raises this event once, however many levels it crosses.
    EXPECT_EQ(progressChanged, 1);
    EXPECT_EQ(ExperienceController::CurrentLevel(), 4);
    EXPECT_FLOAT_EQ(ExperienceController::CurrentLevelProgress(), 0.25f);
    // The other kind is paid at the level-up, coins and energy wait for the popup.
    EXPECT_EQ(CountingReward::applied, 2);
    EXPECT_EQ(Coins(), 100);
    // Each level crossed is owed separately, in rising order, including level 4, which has no
    // entry of its own in the table.
    EXPECT_EQ(ExperienceController::PendingRewardLevels(), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_TRUE(game::SaveController::instance->manager->defaultFile->IsDirty());

    // Owed levels can be paid in any order. Paying takes the level off the list, so the second
    // round below is refused for each of them, as is level 5, which was never reached.
    for (int32_t level : {3, 2, 4}) EXPECT_TRUE(ExperienceController::PayLevelReward(level)) << level;
    for (int32_t level : {3, 2, 4, 5}) EXPECT_FALSE(ExperienceController::PayLevelReward(level)) << level;
    // Level 2 pays 10, level 3 pays 20, and level 4 pays 20 again from the last entry, giving 150.
    // Energy rises by 5 only once, since only the level 2 entry holds any.
    EXPECT_EQ(Coins(), 100 + 10 + 20 + 20);
    EXPECT_EQ(EnergyController::Current(), energyBefore + 5);
    EXPECT_EQ(CountingReward::applied, 2);
    EXPECT_TRUE(ExperienceController::PendingRewardLevels().empty());

    // Not above where the player is: nothing moves; a fuller bar in the same level moves only it.
    EXPECT_FALSE(ExperienceController::GrantLevelProgress(4, 0.25f));
    EXPECT_FALSE(ExperienceController::GrantLevelProgress(4, 0.2f));
    EXPECT_FALSE(ExperienceController::GrantLevelProgress(3, 0.9f));
    EXPECT_FALSE(ExperienceController::GrantLevelProgress(0, 1));
    // NaN is refused even though level 5 lies above the current one, so it can't get into the
    // saved progress.
    EXPECT_FALSE(ExperienceController::GrantLevelProgress(5, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(progressChanged, 1);
    EXPECT_TRUE(ExperienceController::GrantLevelProgress(4, 0.5f));
    EXPECT_EQ(ups.size(), 3u);
    EXPECT_EQ(progressChanged, 2);
    EXPECT_TRUE(ExperienceController::PendingRewardLevels().empty());

    game::SaveController::Save(true, false);
    // The owed list was empty when saved, so the new controller has nothing to pay and the coins
    // stay at 150.
    Restart();
    EXPECT_EQ(ExperienceController::CurrentLevel(), 4);
    EXPECT_FLOAT_EQ(ExperienceController::CurrentLevelProgress(), 0.5f);
    EXPECT_EQ(Coins(), 150);
}

// The grant owes levels 2 and 3, and only level 2 is paid before the restart: 100 + 10 = 110. The
// next start pays the 20 of level 3, giving 130, and must not repeat the coins or the energy of
// level 2.
TEST_F(ExperienceTest, OwedRewardsLeftByAKillArePaidOnceAtTheNextStart) {
    StartRest();
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(3, 0));
    ASSERT_TRUE(ExperienceController::PayLevelReward(2));  // the first popup closed, then the game died
    const int32_t energyAfterFirst = EnergyController::Current();
    EXPECT_EQ(Coins(), 110);

    Restart();
    EXPECT_EQ(ExperienceController::CurrentLevel(), 3);
    EXPECT_TRUE(ExperienceController::PendingRewardLevels().empty());
    EXPECT_EQ(Coins(), 130);
    EXPECT_EQ(EnergyController::Current(), energyAfterFirst);
    EXPECT_EQ(CountingReward::applied, 1) << "paid at the level-up, never replayed";
    // The start has already taken level 3 off the list, so a popup asking for it later gets
    // nothing.
    EXPECT_FALSE(ExperienceController::PayLevelReward(3));

    // A second restart shows that the emptied list was saved as well; otherwise level 3 would be
    // paid at each start.
    Restart();
    EXPECT_EQ(Coins(), 130);
    EXPECT_EQ(CountingReward::applied, 1);
}

TEST_F(ExperienceTest, WithoutTheBalancesOwedRewardsStayOwed) {
    // Started without the currency and energy controllers (a module list missing them).
    StartExperience();
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(2, 0));
    // With no controller to receive the coins and energy the payment is refused and the level
    // stays on the list, so the player doesn't lose it.
    EXPECT_FALSE(ExperienceController::PayLevelReward(2));
    EXPECT_EQ(ExperienceController::PendingRewardLevels(), (std::vector<int32_t>{2}));

    // Restart brings up the balances too, so the level 2 reward is paid on the way: 100 + 10 =
    // 110.
    Restart();
    EXPECT_TRUE(ExperienceController::PendingRewardLevels().empty());
    EXPECT_EQ(Coins(), 110);
}

// A level below 1 becomes 1, and progress is held between 0 and 1 with NaN read as 0. Among the
// owed levels, {0, -1, 3, 3} at level 4 pays level 3 once for 120 coins, while {3, 9} at level 2
// pays nothing, as neither level has been reached.
TEST_F(ExperienceTest, OutOfRangeSavedValuesAreClampedOnLoad) {
    struct Case {
        int32_t level;
        float progress;
        std::vector<int32_t> owed;
        int32_t expectedLevel;
        float expectedProgress;
        int32_t expectedCoins;  // what the owed levels paid at the start
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {-3, -0.5f, {}, 1, 0, 100},
        {0, 2.0f, {}, 1, 1, 100},
        {5, nan, {}, 5, 0, 100},
        {4, 0.3f, {0, -1, 3, 3}, 4, 0.3f, 120},
        {2, 0, {3, 9}, 2, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Has to come before the folder is emptied, because Stop writes the save and would
        // otherwise put the previous case's file back.
        Stop();
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(dir.Path());
        // Starts the save alone, so no experience controller is there to correct the values before
        // they are written.
        StartSave();
        auto save = game::SaveController::GetSaveObject<game::ExperienceSave>("Experience");
        save->CurrentLevel = c.level;
        save->CurrentLevelProgress = c.progress;
        game::SaveController::GetSaveObject<game::ExperiencePendingRewardsSave>("ExperiencePendingRewards")->Levels =
            c.owed;
        // The fields were written directly, past any controller that would report the change, so
        // the save has to be told that there is something to write.
        game::SaveController::MarkAsSaveIsRequired();
        game::SaveController::Save(true, false);
        Restart();
        EXPECT_EQ(ExperienceController::CurrentLevel(), c.expectedLevel);
        EXPECT_FLOAT_EQ(ExperienceController::CurrentLevelProgress(), c.expectedProgress);
        EXPECT_EQ(Coins(), c.expectedCoins);
        EXPECT_TRUE(ExperienceController::PendingRewardLevels().empty());
        // The corrected level must also be in the save object, not just in what the controller
        // returns, or the bad value would be written out again.
        auto saved = game::SaveController::GetSaveObject<game::ExperienceSave>("Experience");
        EXPECT_EQ(saved->CurrentLevel, c.expectedLevel);
    }
}

// Level n uses levels[n - 2], and the highest level is the number of entries plus one: three
// entries cover levels 2 to 4. Level 1 and anything below it have no reward, levels beyond the
// table take the last entry, and an empty table gives none at all. The largest int32_t checks that
// a huge level stays within the table.
TEST(ExperienceDatabase, LevelRewardsFollowTheTableAndReuseItsLastEntry) {
    game::ExperienceDatabase db;
    EXPECT_EQ(db.MaxLevel(), 1);
    EXPECT_EQ(db.GetLevelReward(2), nullptr);
    db.levels.resize(3);
    EXPECT_EQ(db.MaxLevel(), 4);
    EXPECT_EQ(db.GetLevelReward(1), nullptr);
    EXPECT_EQ(db.GetLevelReward(-7), nullptr);
    EXPECT_EQ(db.GetLevelReward(2), &db.levels[0].reward);
    EXPECT_EQ(db.GetLevelReward(4), &db.levels[2].reward);
    EXPECT_EQ(db.GetLevelReward(6), &db.levels[2].reward);
    EXPECT_EQ(db.GetLevelReward(std::numeric_limits<int32_t>::max()), &db.levels[2].reward);
}

// Each broken table must fail with a message that names the file or the entry. Entries are named
// by index and by level, which differ by two, so levels[1] is level 3.
TEST(ExperienceDatabase, ATableThatDoesNotReadIsNamedWithItsPlace) {
    test_support::TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {R"({})", "experience.json: \"levels\" is missing"},
        {R"({"levels": {}})", "experience.json: \"levels\" must be an array"},
        {R"({"levels": [], "expIcn": "*"})", "experience.json: unknown member \"expIcn\""},
        {R"({"levels": [], "expIcon": 3})", "experience.json: \"expIcon\" must be a text"},
        {R"({"levels": [7]})", "experience.json: levels[0] (level 2): must be an object"},
        {R"({"levels": [{}]})", "experience.json: levels[0] (level 2): \"reward\" is missing"},
        {R"({"levels": [{"reward": {"rewards": []}, "rewrad": 1}]})", "levels[0] (level 2): unknown member \"rewrad\""},
        {R"({"levels": [{"reward": {"rewards": []}}, {"reward": {"rewards": [{"reward": {"type": "EnergyReward", "amount": "x"}}]}}]})",
         "experience.json: levels[1] (level 3).reward.rewards[0].reward: \"amount\""},
        {R"({"levels": [{"reward": {"rewards": [{"reward": {"type": "GoldReward"}}]}}]})",
         "experience.json: levels[0] (level 2).reward.rewards[0].reward"},
        {R"([1])", "experience.json: expected a JSON object"},
        {R"({"levels": [)", "experience.json: not valid JSON"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        std::ofstream(dir / "experience.json", std::ios::trunc) << text;
        game::ExperienceDatabase db;
        // A marker that shows whether a failed load touched the caller's database. It must still
        // be there even when the first level read well and the second one failed.
        db.expIcon = "kept";
        std::string error;
        EXPECT_FALSE(game::ExperienceDatabase::Load(dir / "experience.json", db, &error));
        // Searched for as a part of the message, since the expected texts leave out the folder of
        // the temp file and may leave out the end.
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        EXPECT_EQ(db.expIcon, "kept");
    }
    std::string error;
    game::ExperienceDatabase db;
    EXPECT_FALSE(game::ExperienceDatabase::Load(dir / "missing.json", db, &error));
    EXPECT_NE(error.find("missing.json: cannot read the file"), std::string::npos) << error;
}

// Runs the module twice over the same path, first with the good table and then with a broken one.
// The second run must leave no controller behind and must record the file among the content
// errors.
TEST_F(ExperienceTest, TheModuleReadsItsTableAndOneThatDoesNotReadIsReportedWithNoController) {
    StartModule();
    // No frame is run after StartModule, so the routine has to reach the controller in its first
    // step.
    ASSERT_TRUE(ExperienceController::IsInitialized());
    EXPECT_EQ(ExperienceController::ExpIcon(), "*");
    ASSERT_NE(ExperienceController::GetLevelReward(2), nullptr);
    EXPECT_EQ(ExperienceController::GetLevelReward(2)->rewards.size(), 2u);
    // Removes the first controller, so that the check after the broken table can't pass or fail
    // because of one left over.
    experienceModule->Unload();

    std::ofstream(dir / "experience.json", std::ios::trunc) << R"({"levels": 1})";
    StartModule();
    EXPECT_FALSE(ExperienceController::IsInitialized());
    EXPECT_TRUE(game::ContentErrors::Any());
    EXPECT_NE(game::ContentErrors::Summary().find("experience.json"), std::string::npos);
    // Without a controller the static calls still answer: a grant is refused and the level reads
    // as 1.
    EXPECT_FALSE(ExperienceController::GrantLevelProgress(2, 0));
    EXPECT_EQ(ExperienceController::CurrentLevel(), 1);
}

// The events are static and outlive a controller, so Unload has to clear them; otherwise the next
// controller would call listeners whose owners may be gone.
TEST_F(ExperienceTest, UnloadForgetsEveryListener) {
    StartRest();
    int calls = 0;
    ExperienceController::OnLevelUp.Subscribe([&](int32_t, const game::RewardBundle*) { ++calls; });
    ExperienceController::OnProgressChanged.Subscribe([&] { ++calls; });
    experience->Unload();
    // The assignment builds the new controller before it destroys the old one, so the old one's
    // destruction must not unregister its successor.
    StartExperience();
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(2, 0));
    EXPECT_EQ(calls, 0);
}

// Checks how the badge shares the UI queue with other work: grants made while it waits merge into
// one turn, and a grant made while it plays leads to another turn afterwards.
TEST_F(ExperienceTest, TheBadgeHasOneTurnAtATimeAndEachTurnEndsOnTheAbsoluteLevel) {
    StartRest();
    game::UIQueueController queue;
    std::vector<game::ExperienceBadgeTurns::Turn> played;
    game::UIQueueController::Done finishTurn;
    // Stands in for the animation: it records the turn and keeps its done callback, so the turn
    // lasts until the test calls it.
    game::ExperienceBadgeTurns badge([&](const game::ExperienceBadgeTurns::Turn& turn, game::UIQueueController::Done done) {
        played.push_back(turn);
        finishTurn = std::move(done);
    });
    // A progression step's turn holds the queue while it grants twice.
    game::UIQueueController::Done progressionDone;
    game::UIQueueController::Enqueue(game::UIQueuePriority::BuildingProgression,
                                     [&](game::UIQueueController::Done done) { progressionDone = std::move(done); });
    app.RunFrames(1);
    ASSERT_TRUE(progressionDone);
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(2, 0.5f));
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(4, 0.25f));
    // Already true while the turn is only waiting in the queue; nothing has been played yet.
    EXPECT_TRUE(badge.HasTurn());
    EXPECT_TRUE(played.empty());

    // Frees the queue, and the next frame starts the badge's waiting turn. That turn covers both
    // grants, from level 1 to 4, which makes 4 - 1 = 3 laps and ends at the progress of the last
    // grant.
    progressionDone();
    app.RunFrames(1);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].fromLevel, 1);
    EXPECT_EQ(played[0].toLevel, 4);
    EXPECT_EQ(played[0].Laps(), 3);
    EXPECT_FLOAT_EQ(played[0].progress, 0.25f);

    // A change while the turn plays waits for it and then gets a turn of its own.
    ASSERT_TRUE(ExperienceController::GrantLevelProgress(4, 0.75f));
    EXPECT_EQ(played.size(), 1u);
    // Moved out before the call, because the next turn stores its own callback in finishTurn. The
    // repeated call below therefore reaches the first turn's callback and can't end the second
    // turn by mistake.
    auto first = std::move(finishTurn);
    first();
    first();  // a second report of the same turn changes nothing
    app.RunFrames(1);
    EXPECT_EQ(badge.DisplayedLevel(), 4);
    ASSERT_EQ(played.size(), 2u);
    // The second turn starts from the level where the first one ended, so it has no laps and only
    // moves the bar from 0.25 to 0.75.
    EXPECT_EQ(played[1].fromLevel, 4);
    EXPECT_EQ(played[1].Laps(), 0);
    EXPECT_FLOAT_EQ(played[1].progress, 0.75f);
    // Nothing changed during this turn, so no further one is queued and the queue becomes free.
    finishTurn();
    app.RunFrames(1);
    EXPECT_FALSE(badge.HasTurn());
    EXPECT_FALSE(queue.isBusy);
    EXPECT_FLOAT_EQ(badge.DisplayedProgress(), 0.75f);
}
