// The first-start tutorial's mends for a save it did not expect, and the locks it holds, over the
// real game scene and the packaged content started by the packaged module list (all but the host
// and the network check). A restart ends the scene and the modules, writes the save to disk and
// starts both again on it, as a quit and a new start do; each test changes that save in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/node.h"
#include "engine/core/paths.h"
#include "engine/core/scene_manager.h"
#include "engine/platform/audio.h"
#include "engine/ui/button.h"
#include "engine/ui/rect_transform.h"
#include "game/boot/project_init_settings.h"
#include "game/commerce/ui/open_store_button.h"
#include "game/economy/currency_controller.h"
#include "game/economy/ui/energy_ui_panel.h"
#include "game/merge/grid/merge_grid.h"
#include "game/merge/merge_controller.h"
#include "game/merge/spawner_controller.h"
#include "game/merge/ui/ui_game.h"
#include "game/save/default_save_wrapper.h"
#include "game/save/save_controller.h"
#include "game/scene/game_controller.h"
#include "game/scene/game_registration.h"
#include "game/scene/game_scene.h"
#include "game/scene/packaged_files_check.h"
#include "game/tasks/client_order_task.h"
#include "game/tasks/task_controller.h"
#include "game/tasks/ui/ui_client_order_card.h"
#include "game/tasks/ui/ui_task_panel.h"
#include "game/town/building_controller.h"
#include "game/town/data/zone_data.h"
#include "game/town/ui/ui_main_menu.h"
#include "game/town/ui/ui_zones.h"
#include "game/town/zone_controller.h"
#include "game/tutorial/first_start_tutorial.h"
#include "game/tutorial/first_start_tutorial_save.h"
#include "game/tutorial/tutorial_base_save.h"
#include "game/tutorial/tutorial_canvas_controller.h"
#include "game/tutorial/tutorial_controller.h"
#include "game/tutorial/tutorial_spotlight_mask_controller.h"
#include "game/ui/floating_text_controller.h"
#include "game/ui/ui_controller.h"
#include "support/headless_app.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace game {
namespace {

using Step = FirstStartTutorial::Step;
using Locks = std::vector<std::string>;

// The packaged tutorial's orders and where its merge steps point (first_start_tutorial.json).
const std::string kFirstOrder = "tutorial_first_order";
const std::string kSecondOrder = "tutorial_second_order";
const std::string kThirdOrder = "tutorial_third_order";

bool Has(const Locks& locks, const std::string& lock) {
    return std::find(locks.begin(), locks.end(), lock) != locks.end();
}

std::string Join(const Locks& locks) {
    std::string out;
    for (const auto& l : locks) out += (out.empty() ? "" : " ") + l;
    return "[" + out + "]";
}

class FirstStartTutorialTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterGame();
        const auto folder = dir.Path();
        SaveController::wrapperFactory = [folder] { return std::make_unique<DefaultSaveWrapper>(folder); };
        oldAssets_ = engine::Paths::AssetFolder();
        engine::Paths::SetAssetFolder(MERGESHIRE_SOURCE_ASSETS);
        app.LoadEmptyScene();
        owner_ = engine::Node::Create("[Initializer]");
        engine::Node::DontDestroyOnLoad(owner_);
        runner_ = owner_->AddComponent<Runner>();
        StartModules();
        if (HasFatalFailure()) return;

        auto& scenes = engine::SceneManager::Instance();
        scenes.ClearRegistrations();
        FirstStartTutorial::leaveOut = false;
        scenes.Register("Game", BuildGameScene);
        // What stands between two starts: no game scene.
        scenes.Register("Between", [](engine::SceneBuilder&) {});
        log.Clear();
    }

    void TearDown() override {
        auto& scenes = engine::SceneManager::Instance();
        if (scenes.BuildIndexOf("Between") >= 0) scenes.LoadScene("Between");
        app.RunFrames(1);
        StopModules();
        scenes.UnloadAll();
        app.RunFrames(1);
        FirstStartTutorial::ResetFeatureLocks();
        TaskController::SetProgressionLocked(false);
        ResetGameForTests();
        engine::SceneManager::Instance().ClearRegistrations();
        engine::Audio::Instance().Shutdown();
        engine::Paths::SetAssetFolder(oldAssets_);
    }

    // ------------------------------------------------------------ the save before a start

    static std::shared_ptr<FirstStartTutorialSave> StepSave() {
        return SaveController::GetSaveObject<FirstStartTutorialSave>(FirstStartTutorialSave::KEY);
    }
    static std::shared_ptr<TutorialBaseSave> FinishedFlag() {
        return SaveController::GetSaveObject<TutorialBaseSave>(std::string(TutorialBaseSave::KEY_PREFIX) +
                                                               FirstStartTutorial::CLASS_NAME);
    }

    // ------------------------------------------------------------ starts

    // The game scene comes up on the save as it stands, and its first frames run.
    void LoadGame() {
        engine::SceneManager::Instance().LoadScene("Game");
        app.RunFrames(3);
        ASSERT_NE(GameController::instance, nullptr);
        ASSERT_NE(TutorialController::instance, nullptr);
    }
    // A first start on a save that says `step` (the tutorial's state is there, the board fresh).
    void StartAt(int step) {
        StepSave()->currentStep = step;
        LoadGame();
    }
    // A quit and a new start: the board as it stands goes into the save, the save to disk, the
    // scene and the modules go; the modules come back reading that disk, `between` changes the
    // save they read, and the game scene comes up on it.
    void Restart(const std::function<void()>& between = {}) {
        if (MergeController::Instance) MergeController::Instance->SyncSaveData();
        engine::SceneManager::Instance().LoadScene("Between");
        app.RunFrames(1);
        StopModules();
        StartModules();
        if (HasFatalFailure()) return;
        if (between) between();
        LoadGame();
    }

    // The packaged module list, run the way the start-up runs it.
    void StartModules() {
        std::string error;
        settings_ = ProjectInitSettings::Load(std::filesystem::path(MERGESHIRE_SOURCE_ASSETS) / "config" /
                                                  "init_settings.json",
                                              &error);
        ASSERT_NE(settings_, nullptr) << error;
        // The host and the network check are other suites' business; the game runs without them.
        auto& modules = settings_->modules;
        modules.erase(std::remove_if(modules.begin(), modules.end(),
                                     [](const std::unique_ptr<InitModule>& m) {
                                         return m && (m->ModuleName() == "PellumSDK" ||
                                                      m->ModuleName() == "Network Check");
                                     }),
                      modules.end());
        ASSERT_NE(settings_->GetModule<SaveInitModule>(), nullptr);
        settings_->GetModule<SaveInitModule>()->autoSaveDelay = 0;
        runner_->StartRoutine(settings_->InitAsync(owner_, runner_));
        for (int i = 0; i < 600 && !BuildingController::IsInitialized(); ++i) app.RunFrames(1);
        ASSERT_TRUE(BuildingController::IsInitialized()) << "the modules did not come up";
        ASSERT_TRUE(SaveController::instance && SaveController::instance->manager->IsSaveLoaded);
    }
    void StopModules() {
        if (!settings_) return;
        if (SaveController::instance) SaveController::Save(true, false);
        settings_->Unload();
        settings_.reset();
        app.RunFrames(1);
    }

    // ------------------------------------------------------------ what the player sees

    static FirstStartTutorial* Tutorial() { return TutorialController::GetTutorial<FirstStartTutorial>(); }
    static bool Running() { return Tutorial() && Tutorial()->IsActive(); }
    static Step Current() { return Tutorial()->CurrentStep(); }
    static bool OnBoard() { return UIController::IsDisplayed<UIGame>() && !GameController::IsBuildingActive(); }
    static bool InTown() { return UIController::IsDisplayed<UIMainMenu>() && GameController::IsBuildingActive(); }
    static TutorialCanvasController* Layer() { return TutorialController::instance->canvasController.get(); }
    static MergeGrid* Grid() { return MergeController::Instance->grid; }

    static int Orders(const std::string& id) {
        int n = 0;
        for (const auto& t : TaskController::Instance->ActiveTasks()) n += t && t->TaskId() == id;
        return n;
    }
    static ClientOrderTask* Order(const std::string& id) {
        for (const auto& t : TaskController::Instance->ActiveTasks())
            if (t && t->TaskId() == id) return dynamic_cast<ClientOrderTask*>(t.get());
        return nullptr;
    }
    // Puts an item on a free cell of the board, as a merge would leave it.
    static void PutOnBoard(const std::string& typeId, int32_t grade) {
        MergeCell* free = Grid()->FindAnyEmpty();
        ASSERT_NE(free, nullptr);
        auto* placed = Grid()->SpawnObject(MergeController::Instance->database.GetItem(typeId), grade, free->Position.x,
                                           free->Position.y);
        ASSERT_NE(placed, nullptr) << typeId << " " << grade;
        MergeController::Instance->SyncSaveData();
    }
    static void Empty(GridPosition p) {
        Grid()->RemoveObject(p.x, p.y);
        MergeController::Instance->SyncSaveData();
    }
    // Whether a notice with these words is on the screen now.
    static bool Shown(const std::string& text) {
        if (!FloatingTextController::instance) return false;
        for (const auto& n : FloatingTextController::instance->notices())
            if (n.Text == text) return true;
        return false;
    }
    // Whether the spotlight's hole is on this element, once its fade has settled.
    static ::testing::AssertionResult SpotlitOn(engine::ui::RectTransform* element) {
        auto* layer = Layer();
        if (!layer->spotlight->IsShown()) return ::testing::AssertionFailure() << "no spotlight";
        const auto hole = layer->spotlight->CurrentHole();
        const auto want = layer->RectOf(element);
        if (!hole || !want) return ::testing::AssertionFailure() << "no hole or no element rectangle";
        // The card may still be in its bounce when the hole is cut: near its place and size is enough.
        const bool near = std::abs(hole->Center().x - want->Center().x) <= want->w * 0.1f &&
                          std::abs(hole->Center().y - want->Center().y) <= want->h * 0.1f;
        const bool sized =
            std::abs(hole->w - want->w) <= want->w * 0.15f && std::abs(hole->h - want->h) <= want->h * 0.15f;
        if (near && sized) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "hole " << hole->x << "," << hole->y << " " << hole->w << "x" << hole->h
                                             << " around " << want->x << "," << want->y << " " << want->w << "x"
                                             << want->h;
    }

    test_support::LogCapture log;
    test_support::TempDir dir{"first-start"};
    test_support::HeadlessApp app;

private:
    struct Runner : engine::Component {};
    std::unique_ptr<ProjectInitSettings> settings_;
    engine::Node* owner_ = nullptr;
    Runner* runner_ = nullptr;
    std::filesystem::path oldAssets_;
};

// ---------------------------------------------------------------- saved steps it does not know

TEST_F(FirstStartTutorialTest, ASavedStepBelowTheFirstStartsTheStoryAndOneAboveTheLastFinishesAtStart) {
    struct Case {
        int saved;
        bool finishes;
    };
    for (const Case c : {Case{-3, false}, Case{-1, false}, Case{14, true}, Case{99, true}}) {
        SCOPED_TRACE("saved step " + std::to_string(c.saved));
        Restart([&] {
            StepSave()->currentStep = c.saved;
            FinishedFlag()->isFinished = false;
        });
        if (!c.finishes) {
            ASSERT_TRUE(Running());
            EXPECT_EQ(Current(), Step::IntroDialog);
            EXPECT_EQ(StepSave()->currentStep, 0) << "the mended step is what the next start reads";
            EXPECT_TRUE(InTown());
            EXPECT_FALSE(FinishedFlag()->isFinished);
            continue;
        }
        EXPECT_FALSE(Running());
        EXPECT_TRUE(FirstStartTutorial::IsCompleted());
        EXPECT_EQ(FirstStartTutorial::LocksInForce(), Locks{}) << Join(FirstStartTutorial::LocksInForce());
        EXPECT_FALSE(TaskController::IsProgressionLocked());
        EXPECT_TRUE(OnBoard());
        // The finished flag is on disk: the next start does not run it.
        Restart();
        EXPECT_TRUE(FinishedFlag()->isFinished);
        EXPECT_FALSE(Running());
        EXPECT_TRUE(OnBoard());
    }
}

// ---------------------------------------------------------------- resuming

TEST_F(FirstStartTutorialTest, AStartOpensTheTownForTheFirstTwoStepsAndTheBoardForTheRest) {
    struct Case {
        Step saved;
        bool town;
    };
    const Case cases[] = {{Step::IntroDialog, true},      {Step::HighlightBoardButton, true},
                          {Step::TeachFirstMerge, false}, {Step::TeachSpawnerTap, false},
                          {Step::GoToMainMenu, false},    {Step::TeachBuildingUpgrade, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(FirstStartTutorial::StepName(c.saved));
        Restart([&] { StepSave()->currentStep = static_cast<int>(c.saved); });
        ASSERT_TRUE(Running());
        EXPECT_EQ(Current(), c.saved);
        EXPECT_EQ(InTown(), c.town);
        EXPECT_EQ(OnBoard(), !c.town);
    }
}

TEST_F(FirstStartTutorialTest, ASavedGiveStepPointsAtTheGiveButtonOfACompleteOrderAndWaitsForAnIncompleteOne) {
    // The story's end puts the first order on the panel; the save is then taken to the give step.
    StartAt(static_cast<int>(Step::HighlightBoardButton));
    ASSERT_EQ(Orders(kFirstOrder), 1);
    ASSERT_EQ(StepSave()->injectedTaskId, kFirstOrder);
    Restart([] { StepSave()->currentStep = static_cast<int>(Step::TeachGiveTask); });
    ASSERT_EQ(Current(), Step::TeachGiveTask);
    ASSERT_TRUE(OnBoard());
    ASSERT_FALSE(Order(kFirstOrder)->IsComplete());

    // Incomplete: the board stays free to make what the order asks, and the step waits.
    app.RunSeconds(1);
    EXPECT_EQ(Current(), Step::TeachGiveTask);
    EXPECT_FALSE(Has(FirstStartTutorial::LocksInForce(), "drag")) << Join(FirstStartTutorial::LocksInForce());
    EXPECT_FALSE(Layer()->spotlight->IsShown());

    // The order becomes complete on the board: the hand goes to the give button.
    PutOnBoard("tea", 5);
    ASSERT_TRUE(Order(kFirstOrder)->IsComplete());
    app.RunSeconds(1);
    UIClientOrderCard* card = UITaskPanel::FindOrderCard(kFirstOrder);
    ASSERT_NE(card, nullptr);
    auto* give = engine::ui::RectTransform::Of(card->GiveButton()->node());
    EXPECT_EQ(Current(), Step::TeachGiveTask);
    EXPECT_TRUE(SpotlitOn(give));
    EXPECT_EQ(Tutorial()->PointedElement(), give->node()->Path());

    // A start that finds the order already complete (no merge of this run to show first) goes
    // straight to the give button.
    Restart();
    ASSERT_EQ(Current(), Step::TeachGiveTask);
    app.RunSeconds(1);
    card = UITaskPanel::FindOrderCard(kFirstOrder);
    ASSERT_NE(card, nullptr);
    give = engine::ui::RectTransform::Of(card->GiveButton()->node());
    EXPECT_TRUE(SpotlitOn(give));
    EXPECT_EQ(Tutorial()->PointedElement(), give->node()->Path());

    // The give button hands it in and the next order comes.
    card->GiveButton()->onClick.Invoke();
    app.RunSeconds(1);
    EXPECT_EQ(Orders(kFirstOrder), 0);
    EXPECT_EQ(Current(), Step::SecondOrder);
    EXPECT_EQ(Orders(kSecondOrder), 1);
}

TEST_F(FirstStartTutorialTest, ASavedGiveStepWhoseOrderIsGoneGoesOnToTheSecondOrderAtOnce) {
    // The slot holds the first order's id, but the order is not on the panel (handed in before
    // the step was saved, or lost with a damaged order list).
    StepSave()->injectedTaskId = kFirstOrder;
    StartAt(static_cast<int>(Step::TeachGiveTask));
    ASSERT_TRUE(Running());
    EXPECT_EQ(Current(), Step::SecondOrder);
    EXPECT_EQ(StepSave()->currentStep, static_cast<int>(Step::SecondOrder));
    EXPECT_EQ(Orders(kFirstOrder), 0);
    EXPECT_EQ(Orders(kSecondOrder), 1);
    EXPECT_FALSE(Has(FirstStartTutorial::LocksInForce(), "drag"));
}

// ---------------------------------------------------------------- the order steps

TEST_F(FirstStartTutorialTest, AnOrderStepWhoseSlotIsFilledNeverAddsItsOrderAgain) {
    // The orders stay on the panel from one start to the next, so the cases run in this order:
    // first the gone ones (the slot says the order was put there and it is not there, handed in
    // before the next step was saved), then the open ones.
    auto startAt = [&](Step step, std::optional<std::string> second, std::optional<std::string> third) {
        Restart([&] {
            auto save = StepSave();
            save->currentStep = static_cast<int>(step);
            save->injectedTaskId = kFirstOrder;
            save->injectedTaskId2 = second;
            save->injectedTaskId3 = third;
        });
        ASSERT_TRUE(Running());
    };
    {
        SCOPED_TRACE("third order gone");
        startAt(Step::ThirdOrder, kSecondOrder, kThirdOrder);
        EXPECT_EQ(Current(), Step::GoToMainMenu);
        EXPECT_EQ(Orders(kThirdOrder), 0);
    }
    {
        SCOPED_TRACE("second order gone");
        startAt(Step::SecondOrder, kSecondOrder, std::nullopt);
        EXPECT_EQ(Current(), Step::ThirdOrder);
        EXPECT_EQ(Orders(kSecondOrder), 0);
        EXPECT_EQ(Orders(kThirdOrder), 1) << "the next step puts its own order there";
    }
    {
        SCOPED_TRACE("second order open");
        startAt(Step::SecondOrder, std::nullopt, std::nullopt);
        ASSERT_EQ(Current(), Step::SecondOrder);
        ASSERT_EQ(StepSave()->injectedTaskId2, kSecondOrder);
        ASSERT_EQ(Orders(kSecondOrder), 1);
        Restart();
        EXPECT_EQ(Current(), Step::SecondOrder);
        app.RunSeconds(1);
        EXPECT_EQ(Current(), Step::SecondOrder);
        EXPECT_EQ(Orders(kSecondOrder), 1);
        EXPECT_FALSE(Has(FirstStartTutorial::LocksInForce(), "drag"));
    }
    {
        SCOPED_TRACE("third order open");
        ASSERT_EQ(Orders(kThirdOrder), 1);
        startAt(Step::ThirdOrder, kSecondOrder, kThirdOrder);
        app.RunSeconds(1);
        EXPECT_EQ(Current(), Step::ThirdOrder);
        EXPECT_EQ(Orders(kThirdOrder), 1);
    }
}

// ---------------------------------------------------------------- the upgrade

TEST_F(FirstStartTutorialTest, TheStepAfterTheUpgradeIsSavedBeforeItsPopupsSoARestartNeverAsksForASecond) {
    StartAt(static_cast<int>(Step::TeachBuildingUpgrade));
    ASSERT_EQ(Current(), Step::TeachBuildingUpgrade);
    const ZoneData* zone = ZoneController::CurrentZone();
    ASSERT_NE(zone, nullptr);
    const BuildingData* shop = zone->GetBuilding("tea_shop");
    ASSERT_NE(shop, nullptr);
    ASSERT_EQ(BuildingController::GetBuildingStep(*zone, *shop), 0);
    GameController::SetBuildingActive(true);
    app.RunSeconds(0.5);
    CurrencyController::Set(CurrencyType::Coins, 10000);
    ASSERT_TRUE(BuildingController::CanUpgrade(*zone, *shop));
    BuildingController::Upgrade(*zone, *shop);
    // In the frame of the purchase, before any popup of it has played.
    EXPECT_EQ(StepSave()->currentStep, static_cast<int>(Step::HighlightBackButton));
    EXPECT_EQ(BuildingController::GetBuildingStep(*zone, *shop), 1);

    // The game ends while the upgrade's popups play; the next start is past the upgrade.
    app.RunSeconds(0.5);
    Restart();
    EXPECT_NE(Current(), Step::TeachBuildingUpgrade);
    EXPECT_EQ(StepSave()->currentStep, static_cast<int>(Step::HighlightBackButton));
    for (int i = 0; i < 20 && Running(); ++i) app.RunSeconds(0.5);
    // The town's data is read afresh at a start.
    zone = ZoneController::CurrentZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(BuildingController::GetBuildingStep(*zone, *zone->GetBuilding("tea_shop")), 1);
}

// ---------------------------------------------------------------- locks

TEST_F(FirstStartTutorialTest, ItLocksSpawningUntilTheSpawnerStepAndTheStoreEnergyAndZonesThroughout) {
    const Step steps[] = {Step::IntroDialog,     Step::HighlightBoardButton, Step::TeachFirstMerge,
                          Step::TeachSpawnerTap, Step::SecondOrder,          Step::TeachBuildingUpgrade};
    for (const Step step : steps) {
        SCOPED_TRACE(FirstStartTutorial::StepName(step));
        Restart([&] { StepSave()->currentStep = static_cast<int>(step); });
        ASSERT_TRUE(Running());
        const Locks locks = FirstStartTutorial::LocksInForce();
        EXPECT_EQ(Has(locks, "spawning"), step < Step::TeachSpawnerTap) << Join(locks);
        for (const char* held : {"store", "energyAdd", "zoneSelection", "orderProgression"})
            EXPECT_TRUE(Has(locks, held)) << held << " in " << Join(locks);
    }

    // In the town while it runs, the other places stay shut.
    Restart([] { StepSave()->currentStep = static_cast<int>(Step::HighlightBoardButton); });
    ASSERT_TRUE(InTown());
    const std::string home = ZoneController::CurrentZone()->zoneId;
    ZoneController::SelectZone("harbour");
    EXPECT_EQ(ZoneController::CurrentZone()->zoneId, home);
    EXPECT_TRUE(log.Has("Zone switch to harbour refused: zone selection is locked"));
    UIController::GetPage<UIMainMenu>()->zonesButton->onClick.Invoke();
    app.RunFrames(2);
    EXPECT_TRUE(Shown("Let's finish here first!"));
    EXPECT_FALSE(UIController::HasPage<UIZones>() && UIController::IsDisplayed<UIZones>());

    // Finished: every lock goes, and the zones list opens.
    Tutorial()->FinishTutorial();
    EXPECT_EQ(FirstStartTutorial::LocksInForce(), Locks{}) << Join(FirstStartTutorial::LocksInForce());
    app.RunSeconds(3);
    UIController::GetPage<UIMainMenu>()->zonesButton->onClick.Invoke();
    app.RunSeconds(0.5);
    EXPECT_TRUE(UIController::HasPage<UIZones>() && UIController::IsDisplayed<UIZones>());
}

TEST_F(FirstStartTutorialTest, ARebuildAfterTheTutorialEndsStartsWithNoLockLeftFromTheRunBefore) {
    // The spawner step holds every lock it has; the tutorial is then marked done without playing
    // its end (an earlier save found, a start that leaves it out), so nothing of its own lets go.
    StartAt(static_cast<int>(Step::TeachSpawnerTap));
    ASSERT_TRUE(Running());
    const Locks before = FirstStartTutorial::LocksInForce();
    for (const char* held : {"drag", "forcedSpawn", "store", "energyAdd", "zoneSelection", "orderProgression"})
        ASSERT_TRUE(Has(before, held)) << held << " in " << Join(before);
    FirstStartTutorial::MarkCompleted("test");
    Restart();
    EXPECT_FALSE(Running());
    EXPECT_EQ(FirstStartTutorial::LocksInForce(), Locks{}) << Join(FirstStartTutorial::LocksInForce());
    EXPECT_TRUE(OnBoard());

    // And one more rebuild after a tutorial that ended the ordinary way.
    FinishedFlag()->isFinished = false;
    Restart([] { StepSave()->currentStep = static_cast<int>(Step::SecondOrder); });
    ASSERT_TRUE(Running());
    Tutorial()->FinishTutorial();
    Restart();
    EXPECT_EQ(FirstStartTutorial::LocksInForce(), Locks{}) << Join(FirstStartTutorial::LocksInForce());
}

// ---------------------------------------------------------------- a board the script did not expect

TEST_F(FirstStartTutorialTest, AMergeStepWhoseCellsHoldNoTwinsGoesOnRatherThanTrapThePlayer) {
    // The shipped bottom rows: teapots 1 at [1, 0] and [2, 0], a gray teapot 2 at [3, 0], a teapot 3
    // at [3, 1]. Each case changes the board before its start (cumulatively, in this order).
    struct Case {
        Step step;
        std::vector<GridPosition> emptied;
    };
    const Case cases[] = {
        {Step::TeachChainMerge, {}},               // the chain step's cells as the board first is: 3 beside 2
        {Step::TeachFirstMerge, {{2, 0}}},         // one of the two teapots 1 gone
        {Step::TeachGrayItemMerge, {{1, 0}}},      // nothing left beside the gray teapot
    };
    StartAt(static_cast<int>(Step::GoToMainMenu));
    for (const Case& c : cases) {
        SCOPED_TRACE(FirstStartTutorial::StepName(c.step));
        for (const GridPosition& p : c.emptied) Empty(p);
        log.Clear();
        Restart([&] { StepSave()->currentStep = static_cast<int>(c.step); });
        ASSERT_TRUE(Running());
        EXPECT_GT(Current(), c.step);
        EXPECT_TRUE(log.Has("[Tutorial] " + std::string(FirstStartTutorial::StepName(c.step)) +
                            ": no twins in its cells; going on"));
        // Wherever it went on to, it is not a dim over cells with nothing to do.
        EXPECT_GE(Current(), Step::TeachSpawnerTap);
    }
}

// ---------------------------------------------------------------- the content checker

TEST(FirstStartTutorialContent, ACellOffTheBoardIsRejectedWithItsMemberNamed) {
    RegisterGame();
    struct Case {
        const char* pointer;
        nlohmann::json cell;
        const char* expected;
    };
    const Case cases[] = {
        {"/step3Cells/1", {7, 0}, "first_start_tutorial.json: step3Cells[1]: cell [7, 0] is off the 7 x 9 board"},
        {"/spawnerCell", {3, 9}, "first_start_tutorial.json: spawnerCell: cell [3, 9] is off the 7 x 9 board"},
        {"/step5Cells/0", {-1, 0}, "first_start_tutorial.json: step5Cells[0]: cell [-1, 0] is off"},
    };
    test_support::TempDir dir("tutorial-content");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        const auto root = dir.Path() / "assets";
        std::filesystem::copy(MERGESHIRE_SOURCE_ASSETS, root, std::filesystem::copy_options::recursive);
        const auto file = root / "content" / FirstStartTutorialConfig::FILE_NAME;
        nlohmann::json doc = nlohmann::json::parse(std::ifstream(file));
        doc[nlohmann::json::json_pointer(c.pointer)] = c.cell;
        std::ofstream(file, std::ios::trunc) << doc.dump(2);
        const auto problems = CheckPackagedFiles(root);
        std::string all;
        for (const auto& p : problems) all += p + "\n";
        EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                [&](const std::string& p) { return p.find(c.expected) != std::string::npos; }))
            << all;
        std::filesystem::remove_all(root);
    }
}

}  // namespace
}  // namespace game
